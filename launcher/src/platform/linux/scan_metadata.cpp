#include "platform/scan_metadata.h"

#include <sys/stat.h>

#include <cerrno>

namespace velmora::platform {

Result<ScanMetadata, std::error_code> followed_metadata(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return fail(std::error_code(errno, std::system_category()));
  }
  EntryKind kind = EntryKind::Other;
  if (S_ISREG(st.st_mode)) {
    kind = EntryKind::File;
  } else if (S_ISDIR(st.st_mode)) {
    kind = EntryKind::Folder;
  }
  return ScanMetadata{kind, FileMetadata{static_cast<std::uint64_t>(st.st_size),
                                         FileTime{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                                                  static_cast<std::int64_t>(st.st_mtim.tv_nsec)}}};
}

}  // namespace velmora::platform
