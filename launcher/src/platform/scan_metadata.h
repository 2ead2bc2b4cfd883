// What a path names once symbolic links are followed: its kind, size and last-write time. The scan
// uses it to decide, without opening anything, whether a file can be hashed at all.
//
// Blocking (one stat call); any thread. Failures are the system's error code, unchanged: a dangling
// link or a loop of links is an error like a missing file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "platform/file.h"
#include "velmora/base/result.h"

namespace velmora::platform {

enum class EntryKind : std::uint8_t {
  Regular,
  Directory,
  Other,  // FIFO, socket, device: never to be opened by the scan
};

struct ScanMetadata {
  EntryKind kind = EntryKind::Other;
  FileMetadata metadata;
};

[[nodiscard]] Result<ScanMetadata, std::error_code> followed_metadata(const std::filesystem::path& path);

}  // namespace velmora::platform
