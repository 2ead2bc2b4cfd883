#include "core/relocate_install.h"

#include "core/folder_names.h"
#include "platform/folders.h"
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

Result<void, std::error_code> undo_relocation(const fs::path& moved_to, const fs::path& back_to) {
  return platform::rename_to_free_name(named_folder(moved_to), named_folder(back_to));
}

}  // namespace velmora::core
