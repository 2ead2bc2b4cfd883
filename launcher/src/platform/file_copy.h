// Copying one file into place with the kernel's own copy (copy_file_range, else sendfile), so the
// data never passes through the launcher's memory.
//
// Blocking; any thread. Failures are the system's error code, unchanged. The copy is made in a
// temporary file and renamed onto the target once whole and on the disk, so the target never holds
// part of a copy: it keeps what it held until the rename, or the whole copy after it.
#pragma once

#include <filesystem>
#include <system_error>

#include "velmora/base/result.h"

namespace velmora::platform {

// Puts a copy of the file `from` at `to`, made in `temporary` first: a path of the file system of
// `to` that belongs to the caller, whatever stands there being replaced. Whatever stood at `to` is
// replaced as an entry: a symbolic link there is replaced, never written through; a folder there is
// refused (EISDIR). The temporary file is removed when the copy fails; a process that ends during
// the copy leaves it.
[[nodiscard]] Result<void, std::error_code> copy_file(const std::filesystem::path& from,
                                                      const std::filesystem::path& to,
                                                      const std::filesystem::path& temporary);

}  // namespace velmora::platform
