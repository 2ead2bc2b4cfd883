// Retired-file removal: deletes the installed files that the release no longer lists and drops
// their entries from the install state.
//
// Blocking file work, run as one job that owns the State and the set while it runs. Never fails:
// unreadable folders are skipped, paths that break the path rules stay on disk, other deletion
// failures are logged one by one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_set>

#include "update/state.h"

namespace velmora::update {

// Relative paths that stay, ASCII-lower-cased: the install list plus "game/paquet.json".
using KeptPaths = std::unordered_set<std::string>;

// Recorded paths not in `kept_paths`, and with `full` every unlisted regular file under `game`
// (symbolic links neither followed nor collected), are deleted; emptied folders are removed up to,
// never including, the install folder. Returns the number of files deleted.
[[nodiscard]] std::uint64_t remove_retired_files(const std::filesystem::path& install_dir, State& state,
                                                 const KeptPaths& kept_paths, bool full);

}  // namespace velmora::update
