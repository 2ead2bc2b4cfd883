// Handing an address or a folder to the desktop's default application, as a double click would.
// No shell and no command line is involved, so the target cannot change what runs.
#pragma once

#include <filesystem>
#include <string>

#include "velmora/base/result.h"

namespace velmora::platform {

// Opens an address (https:, http: …) with its default handler; does not wait for it. The error
// text is the desktop's own.
[[nodiscard]] Result<void, std::string> open_uri(const std::string& uri);

// Opens a folder, as a file:// address, with the default file manager.
[[nodiscard]] Result<void, std::string> open_folder(const std::filesystem::path& folder);

}  // namespace velmora::platform
