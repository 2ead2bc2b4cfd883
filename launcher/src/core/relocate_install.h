// Moving an installation to a new install folder: one rename, or nothing.
//
// Blocking file-system work: run it on the blocking pool.
#pragma once

#include <filesystem>
#include <system_error>

#include "velmora/base/result.h"

namespace velmora::core {

// Moves `current` to `next` by one rename when `current` holds an installation (its install-state
// file .velmora/etat.json is a regular file) and nothing stands at `next`; the parent of `next` is
// created first. Never copies, never merges: every refusal or failure (another file system
// included) leaves `current` untouched and answers false. Logs nothing.
[[nodiscard]] bool relocate_install(const std::filesystem::path& current, const std::filesystem::path& next);

// Puts a moved installation back: renames `moved_to` to `back_to`, which must be free.
[[nodiscard]] Result<void, std::error_code> undo_relocation(const std::filesystem::path& moved_to,
                                                            const std::filesystem::path& back_to);

}  // namespace velmora::core
