// Folders and moves: what a path names, creating a folder with its missing ancestors, and moving a
// file or folder to a free name by one rename.
//
// Blocking: call from a worker or a blocking-pool job, never from the window's thread. Failures
// are the system's error code (std::system_category), unchanged; an interrupted call is retried.
#pragma once

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "velmora/base/result.h"

namespace velmora::platform {

// Link only where links are not followed; Other: a FIFO, socket or device.
enum class EntryKind : std::uint8_t { Missing, File, Folder, Link, Other };

enum class Links { Follow, Keep };

// What `path` names. With Links::Keep a symbolic link is Link, whatever it points to. Only a
// missing entry (ENOENT) reads as Missing; every other failure of the look-up is its error.
[[nodiscard]] Result<EntryKind, std::error_code> entry_kind(const std::filesystem::path& path, Links links);

// Creates `folder` and each missing ancestor. A folder already there (or a link to one) is success;
// anything else standing in the way fails (EEXIST, ENOTDIR). Folders made before a failure stay.
[[nodiscard]] Result<void, std::error_code> create_folders(const std::filesystem::path& folder);

// Gives the file or folder `from` the name `to` in one rename, and only when nothing stands at `to`
// (EEXIST otherwise, even for an empty folder). Within one file system only: EXDEV across two.
[[nodiscard]] Result<void, std::error_code> rename_to_free_name(const std::filesystem::path& from,
                                                                const std::filesystem::path& to);

}  // namespace velmora::platform
