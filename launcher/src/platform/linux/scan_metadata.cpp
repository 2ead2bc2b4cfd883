/*
 * Reads a path's kind, size and modification time with one stat call, which follows symbolic
 * links.
 */
#include "platform/scan_metadata.h"

#include <sys/stat.h>

#include "platform/linux/posix_io.h"

namespace velmora::platform {

Result<ScanMetadata, std::error_code> followed_metadata(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return fail(last_error());
  }
  // The time keeps stat's seconds and nanoseconds apart; the size is widened to unsigned 64 bits.
  return ScanMetadata{kind_of_mode(st.st_mode),
                      FileMetadata{static_cast<std::uint64_t>(st.st_size),
                                   FileTime{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                                            static_cast<std::int64_t>(st.st_mtim.tv_nsec)}}};
}

}  // namespace velmora::platform
