#include "update/install_lock.h"

#include <optional>
#include <system_error>
#include <utility>

namespace velmora::update {
namespace {

// A folder removed or renamed away between its making and the lock's open, or while this run
// waited for another one's, is made again; this many times at most, for a folder something keeps
// taking away.
constexpr int kFolderAttempts = 8;

bool folder_went(const std::error_code& error) {
  return error == std::errc::no_such_file_or_directory;
}

}  // namespace

std::filesystem::path install_lock_path(const std::filesystem::path& install_dir) {
  return install_dir / ".velmora" / "verrou";
}

Result<InstallLock, UpdateError> InstallLock::take(const std::filesystem::path& install_dir) {
  std::filesystem::path path = install_lock_path(install_dir);
  bool waited = false;
  for (int attempt = 1;; ++attempt) {
    const bool last_attempt = attempt == kFolderAttempts;
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
      return fail(map_io_error(error));
    }
    if (!waited) {
      // Tried first without waiting: only so is it known whether another run held the folder.
      auto free = platform::FileLock::try_acquire(path);
      if (!free) {
        if (folder_went(free.error()) && !last_attempt) {
          continue;
        }
        return fail(map_io_error(free.error()));
      }
      if (*free) {
        return InstallLock(std::move(path), std::move(**free), false);
      }
      waited = true;
    }
    auto held = platform::FileLock::acquire(path);
    if (held) {
      return InstallLock(std::move(path), std::move(*held), true);
    }
    if (!folder_went(held.error()) || last_attempt) {
      return fail(map_io_error(held.error()));
    }
  }
}

}  // namespace velmora::update
