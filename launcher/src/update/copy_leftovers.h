// Temporary copies left behind by a run that ended while it copied a duplicated file (the launcher
// closed, the process killed, the disk full). The engine makes them in the download folder as
// <sha256>.copie; launchers before it made .<name>.copie beside the target. Neither name is ever
// a listed path, so the retired-file removal never deletes them: this does.
//
// Blocking file work (folder listings and deletions); run on the engine's thread. Never fails: a
// leftover that cannot be listed or deleted stays for the next run.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include "velmora/distribution/release.h"

namespace velmora::update {

// Where the copies of one object are made before each is renamed onto its target: the download
// folder is on the file system of the targets (its partial files are renamed into place too), and
// it is the engine's own.
[[nodiscard]] std::filesystem::path copy_temporary(const std::filesystem::path& download_dir,
                                                   std::string_view sha256);

// Deletes every <sha256>.copie file of the download folder, and every .<name>.copie file that stands
// beside a file of `files` in its folder. Nothing else is touched: no folder, no link, no other dot
// file, never a listed file. Each folder that holds listed files is read once.
void remove_copy_leftovers(const std::filesystem::path& install_dir,
                           const std::filesystem::path& download_dir,
                           std::span<const distribution::ReleaseFile> files);

}  // namespace velmora::update
