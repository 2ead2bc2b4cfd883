#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "platform/linux/posix_io.h"

namespace velmora::platform {

Result<FileLock, std::error_code> FileLock::acquire(const std::filesystem::path& path) {
  // open_fd adds O_CLOEXEC: a child that kept the descriptor would keep the lock after this
  // process has ended.
  auto fd = open_fd(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY);
  if (!fd) {
    return fail(fd.error());
  }
  int rc = 0;
  do {
    rc = ::flock(fd->get(), LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    return fail(last_error());
  }
  return FileLock(std::move(*fd));
}

}  // namespace velmora::platform
