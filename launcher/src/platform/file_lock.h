// An exclusive advisory lock on a file, held by this process for as long as the FileLock lives.
//
// The lock belongs to the open file, not to a path or a thread: it ends when the FileLock goes,
// and with the process however that ends (a killed launcher leaves nothing locked). Child
// processes never inherit it. Only programs that ask for the same lock are held back; nothing
// stops a plain read or write of the file, nor a rename of the folder that holds it: is_at tells
// whether the locked file is still the one at its path.
//
// acquire blocks the calling thread while another process holds the lock, try_acquire never waits
// for a holder; both do blocking file work: call them from a worker, not from the window's thread.
#pragma once

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "velmora/base/result.h"
#include "velmora/base/unique_fd.h"

namespace velmora::platform {

class FileLock {
 public:
  // Waits until this process holds the exclusive lock of the regular file at `path`, created when
  // missing. Whatever else stands there (a folder, a symbolic link, a socket, a FIFO, a device) is
  // removed first and a file made in its place; a link is never followed, what it points to is
  // never touched, and processes that find such an entry at once all end up on the one file made
  // in its place. When the lock is granted, the file is still the one at `path`: a file renamed or
  // replaced while this waited is let go and the file now at `path` locked instead. Failures are
  // the system's error code: a missing folder gives ENOENT, one that cannot be written EACCES,
  // EROFS and the like; a file that is never found at its path once locked (it keeps being
  // replaced) gives EAGAIN after a few dozen rounds.
  [[nodiscard]] static Result<FileLock, std::error_code> acquire(const std::filesystem::path& path);
  // The same without waiting: nullopt when another open file holds the lock.
  [[nodiscard]] static Result<std::optional<FileLock>, std::error_code> try_acquire(
      const std::filesystem::path& path);

  // Whether the locked file is the entry at `path` (same device and inode; a link there is not
  // followed). False when nothing can be looked up at `path`.
  [[nodiscard]] bool is_at(const std::filesystem::path& path) const;

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  // Waiting for a holder or not; nullopt only when not waiting.
  [[nodiscard]] static Result<std::optional<FileLock>, std::error_code> take(
      const std::filesystem::path& path, bool wait);
  UniqueFd fd_;
};

}  // namespace velmora::platform
