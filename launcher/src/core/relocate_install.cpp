#include "core/relocate_install.h"

#include <utility>

#include "core/folder_names.h"
#include "platform/folders.h"
#include "update/install_lock.h"
#include "update/state.h"

namespace velmora::core {

namespace fs = std::filesystem;

bool relocate_install(const fs::path& current, const fs::path& next) {
  const auto state_file = platform::entry_kind(update::state_path(current), platform::Links::Follow);
  if (!state_file || *state_file != platform::EntryKind::File) {
    return false;
  }
  const fs::path target = named_folder(next);
  // A dangling link, or a name that cannot be looked up, is not a free target either.
  const auto taken = platform::entry_kind(target, platform::Links::Keep);
  if (!taken || *taken != platform::EntryKind::Missing) {
    return false;
  }
  if (const fs::path parent = target.parent_path(); !parent.empty()) {
    if (!platform::create_folders(parent)) {
      return false;
    }
  }
  return platform::rename_to_free_name(named_folder(current), target).has_value();
}

MoveLock lock_for_move(const fs::path& current) {
  const fs::path path = update::install_lock_path(current);
  // An update that starts after this look makes the file and locks it; should the folder move
  // meanwhile, that update finds its lock gone from its path and comes back to the path.
  const auto there = platform::entry_kind(path, platform::Links::Keep);
  if (!there) {
    return MoveLock{};
  }
  if (*there == platform::EntryKind::Missing) {
    return MoveLock{.busy = false, .may_move = true, .lock = std::nullopt};
  }
  auto lock = platform::FileLock::try_acquire(path);
  if (!lock) {
    return MoveLock{};
  }
  if (!*lock) {
    return MoveLock{.busy = true, .may_move = false, .lock = std::nullopt};
  }
  return MoveLock{.busy = false, .may_move = true, .lock = std::move(*lock)};
}

Result<void, std::error_code> undo_relocation(const fs::path& moved_to, const fs::path& back_to) {
  return platform::rename_to_free_name(named_folder(moved_to), named_folder(back_to));
}

}  // namespace velmora::core
