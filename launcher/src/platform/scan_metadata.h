// What a path names once symbolic links are followed: its kind, size and last-write time. The scan
// uses it to decide, without opening anything, whether a file can be hashed at all.
//
// Blocking (one stat call); any thread. Failures are the system's error code, unchanged: a dangling
// link or a loop of links is an error like a missing file.
#pragma once

#include <filesystem>
#include <system_error>

#include "platform/file.h"
#include "platform/folders.h"
#include "velmora/base/result.h"

namespace velmora::platform {

struct ScanMetadata {
  EntryKind kind = EntryKind::Other;  // Other: a FIFO, socket or device, never opened by the scan
  FileMetadata metadata;
};

[[nodiscard]] Result<ScanMetadata, std::error_code> followed_metadata(const std::filesystem::path& path);

}  // namespace velmora::platform
