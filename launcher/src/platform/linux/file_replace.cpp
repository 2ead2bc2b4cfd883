/*
 * Writes new content through the caller's writer into a fresh temporary file, closes it, then
 * renames it onto `target`. When that rename fails and `target` is a folder rather than a link to
 * one, FolderInTheWay::Removed clears the whole folder and tries the rename once more.
 */
#include "platform/file_replace.h"

namespace velmora::platform {

Result<void, std::error_code> replace_file(const std::filesystem::path& target,
                                           const std::filesystem::path& temporary, const ContentWriter& write,
                                           FolderInTheWay folder) {
  {
    auto file = File::create(temporary);
    if (!file) {
      return fail(file.error());
    }
    if (auto written = write(*file); !written) {
      return written;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, target, error);
  std::error_code ignored;
  // A failed look-up or removal is ignored: the second rename's error is what gets reported.
  if (error && folder == FolderInTheWay::Removed &&
      std::filesystem::is_directory(std::filesystem::symlink_status(target, ignored))) {
    std::filesystem::remove_all(target, ignored);
    error.clear();
    std::filesystem::rename(temporary, target, error);
  }
  if (error) {
    return fail(error);
  }
  return {};
}

}  // namespace velmora::platform
