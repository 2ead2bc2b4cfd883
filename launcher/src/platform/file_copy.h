// Copying one file into place with the kernel's own copy (copy_file_range, else sendfile), so the
// data never passes through the launcher's memory.
//
// Blocking; any thread. Failures are the system's error code, unchanged; a failed copy may leave a
// partial file at the target, which the next install replaces.
#pragma once

#include <filesystem>
#include <system_error>

#include "velmora/base/result.h"

namespace velmora::platform {

// Puts a copy of the file `from` at `to`. Whatever stood at `to` is replaced as an entry: a
// symbolic link there is removed, never written through; a folder there is refused (EISDIR).
[[nodiscard]] Result<void, std::error_code> copy_file(const std::filesystem::path& from,
                                                      const std::filesystem::path& to);

}  // namespace velmora::platform
