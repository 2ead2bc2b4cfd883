// The install folder's lock: one update run at a time per install folder, across processes. Two
// runs on one folder would fetch into the same partial files and move them from under each other.
//
// The lock is the file .velmora/verrou of the install folder, locked with platform::FileLock: it
// ends with the process that holds it, however that ends. A folder change takes the same lock (not
// waiting) for its rename, so no run is ever moved with the folder by a launcher; a program that
// does not ask for it may still rename the folder, which still_held tells the run.
//
// Blocking file work: take waits for another process's run. Use an InstallLock from the thread of
// its run.
#pragma once

#include <filesystem>
#include <utility>

#include "platform/file_lock.h"
#include "update/update_error.h"
#include "velmora/base/result.h"

namespace velmora::update {

// <install folder>/.velmora/verrou.
[[nodiscard]] std::filesystem::path install_lock_path(const std::filesystem::path& install_dir);

class InstallLock {
 public:
  // Creates .velmora when missing, then takes the lock, waiting while another process holds it
  // (a folder, a link or any other entry at the lock's path is replaced by a lock file first). A
  // folder renamed away or removed meanwhile is made again at the install path. Failures go
  // through map_io_error.
  [[nodiscard]] static Result<InstallLock, UpdateError> take(const std::filesystem::path& install_dir);

  // Another process held the folder when the run came to it: that process may have installed
  // another release meanwhile, and the site may publish another one now.
  [[nodiscard]] bool waited() const { return waited_; }

  // Whether the locked file is still the one at the install folder's lock path: false once the
  // folder has been renamed, or its lock file replaced, from under the run.
  [[nodiscard]] bool still_held() const { return lock_.is_at(path_); }

 private:
  InstallLock(std::filesystem::path path, platform::FileLock lock, bool waited)
      : path_(std::move(path)), lock_(std::move(lock)), waited_(waited) {}

  std::filesystem::path path_;
  platform::FileLock lock_;
  bool waited_;
};

}  // namespace velmora::update
