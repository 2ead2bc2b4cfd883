// The entries of one folder with their kinds, read without following links and, where the file
// system records each entry's kind in the folder itself, without a look-up per entry.
//
// Blocking (one open and a few directory reads); any thread. Failures are the system's error
// code, unchanged.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/folders.h"
#include "velmora/base/result.h"

namespace velmora::platform {

struct ListedEntry {
  std::string name;                   // the bytes the system gave, no "/"
  EntryKind kind = EntryKind::Other;  // never Missing
};

// Every entry of `folder` but "." and "..", in the order the system gives them. An entry whose kind
// cannot be read (it went meanwhile) is left out. A link at `folder` itself is not followed: it is
// refused like a file (ENOTDIR).
[[nodiscard]] Result<std::vector<ListedEntry>, std::error_code> list_folder(
    const std::filesystem::path& folder);

}  // namespace velmora::platform
