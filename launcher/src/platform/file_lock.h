// An exclusive advisory lock on a file, held by this process for as long as the FileLock lives.
//
// The lock belongs to the open file, not to a path or a thread: it ends when the FileLock goes,
// and with the process however that ends (a killed launcher leaves nothing locked). Child
// processes never inherit it. Only programs that ask for the same lock are held back; nothing
// stops a plain read or write of the file. acquire blocks the calling thread while another
// process holds the lock: call it from a worker, not from the window's thread.
#pragma once

#include <filesystem>
#include <system_error>
#include <utility>

#include "velmora/base/result.h"
#include "velmora/base/unique_fd.h"

namespace velmora::platform {

class FileLock {
 public:
  // Opens the file at `path` (created when missing, never through a symbolic link) and waits until
  // this process holds its exclusive lock. Failures are the system's error code: a folder that
  // cannot be written gives EACCES, EROFS and the like.
  [[nodiscard]] static Result<FileLock, std::error_code> acquire(const std::filesystem::path& path);

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace velmora::platform
