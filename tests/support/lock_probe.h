// Whether another open file holds the flock lock of a file, asked without waiting, and whether a
// process waits for it: how a test sees the install folder's lock from outside the launcher.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

// Whether process `pid` (any of its threads) waits for the lock of the file now at `path`: a
// blocked entry of /proc/locks.
[[nodiscard]] inline bool waits_for_lock(pid_t pid, const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return false;
  }
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    // "3: -> FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"
    std::istringstream fields(line);
    std::string number, arrow, kind, advisory, access, holder, device;
    fields >> number >> arrow >> kind >> advisory >> access >> holder >> device;
    if (arrow == "->" && kind == "FLOCK" && holder == std::to_string(pid) &&
        device.ends_with(":" + std::to_string(st.st_ino))) {
      return true;
    }
  }
  return false;
}

}  // namespace velmora::testing
