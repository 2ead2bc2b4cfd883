// Replacing a whole file at once: the new content is written to a temporary file beside it, which
// then takes the file's name by one rename. A reader sees the old file or the new one, never part
// of either. Nothing is flushed to the disk: after a system crash the file may hold the old
// content, or be empty, as the file system leaves it.
//
// Blocking; any thread. Failures are the system's error code, unchanged, or what `write` returned;
// a failed replace leaves the temporary file as it was when it failed, and the file untouched.
#pragma once

#include <filesystem>
#include <functional>
#include <system_error>

#include "platform/file.h"
#include "velmora/base/result.h"

namespace velmora::platform {

// Puts the file's bytes into the new temporary file; it may write them in as many pieces as it likes.
using ContentWriter = std::function<Result<void, std::error_code>(const File&)>;

// What a folder standing under the file's name becomes.
enum class FolderInTheWay {
  Refused,  // the rename fails, as the system refuses it
  Removed,  // removed with all it holds, then the rename is made again (a link to a folder is
            // replaced by the rename itself, and what it points to is never touched)
};

// Writes a new file at `temporary` (made as File::create makes it: whatever stood there is
// replaced, never written through) through `write`, closes it, and renames it onto `target`. Both
// paths are in one existing folder.
[[nodiscard]] Result<void, std::error_code> replace_file(const std::filesystem::path& target,
                                                         const std::filesystem::path& temporary,
                                                         const ContentWriter& write,
                                                         FolderInTheWay folder = FolderInTheWay::Refused);

}  // namespace velmora::platform
