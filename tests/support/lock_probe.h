// Whether another open file holds the flock lock of a file, asked without waiting: how a test sees
// the install folder's lock from outside the launcher.
#pragma once

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <filesystem>

#include "velmora/base/unique_fd.h"

namespace velmora::testing {

// False too when the file cannot be opened; a lock taken to ask is released at once.
[[nodiscard]] inline bool lock_held(const std::filesystem::path& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    return false;
  }
  return ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

}  // namespace velmora::testing
