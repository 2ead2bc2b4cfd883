#include "update/install_lock.h"

#include <optional>
#include <system_error>
#include <utility>

namespace velmora::update {

std::filesystem::path install_lock_path(const std::filesystem::path& install_dir) {
  return install_dir / ".velmora" / "verrou";
}

Result<InstallLock, UpdateError> InstallLock::take(const std::filesystem::path& install_dir) {
  std::filesystem::path path = install_lock_path(install_dir);
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) {
    return fail(map_io_error(error));
  }
  // Tried first without waiting: only so is it known whether another run held the folder.
  auto free = platform::FileLock::try_acquire(path);
  if (!free) {
    return fail(map_io_error(free.error()));
  }
  if (*free) {
    return InstallLock(std::move(path), std::move(**free), false);
  }
  auto waited = platform::FileLock::acquire(path);
  if (!waited) {
    return fail(map_io_error(waited.error()));
  }
  return InstallLock(std::move(path), std::move(*waited), true);
}

}  // namespace velmora::update
