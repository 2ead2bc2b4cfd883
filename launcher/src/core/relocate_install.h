// Moving an installation to a new install folder: one rename, or nothing.
//
// Blocking file-system work: run it on the blocking pool.
#pragma once

#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/file_lock.h"
#include "velmora/base/result.h"

namespace velmora::core {

// Moves `current` to `next` by one rename when `current` holds an installation (its install-state
// file .velmora/etat.json is a regular file) and nothing stands at `next`; the parent of `next` is
// created first. Never copies, never merges: every refusal or failure (another file system
// included) leaves `current` untouched and answers false. Logs nothing.
[[nodiscard]] bool relocate_install(const std::filesystem::path& current, const std::filesystem::path& next);

// What a move finds at the current folder's update lock (.velmora/verrou), asked without waiting.
struct MoveLock {
  // Another launcher's update holds the folder: it is not moved from under it.
  bool busy = false;
  // The folder may be moved: its lock is held in `lock` for the time of the move, or there is no
  // lock file (an update makes it before anything else, so none holds the folder, and none is made
  // for the move: nothing is created in the old place). False when the lock cannot be taken.
  bool may_move = false;
  std::optional<platform::FileLock> lock;
};

// Takes the lock of `current` without waiting, when it has one.
[[nodiscard]] MoveLock lock_for_move(const std::filesystem::path& current);

// Puts a moved installation back: renames `moved_to` to `back_to`, which must be free.
[[nodiscard]] Result<void, std::error_code> undo_relocation(const std::filesystem::path& moved_to,
                                                            const std::filesystem::path& back_to);

}  // namespace velmora::core
