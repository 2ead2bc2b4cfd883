#include "platform/file_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/linux/posix_io.h"

namespace velmora::platform {
namespace {

// Every entry of the folder open as `fd`, which the listing takes over.
Result<std::vector<ListedEntry>, std::error_code> list_owned(UniqueFd fd) {
  const DirPtr dir(::fdopendir(fd.get()));
  if (!dir) {
    return fail(last_error());
  }
  static_cast<void>(fd.release());  // the DIR owns it now
  std::vector<ListedEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) {
        return fail(last_error());
      }
      return entries;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
      continue;
    }
    EntryKind kind = EntryKind::Other;
    switch (entry->d_type) {
      case DT_REG:
        kind = EntryKind::File;
        break;
      case DT_DIR:
        kind = EntryKind::Folder;
        break;
      case DT_LNK:
        kind = EntryKind::Link;
        break;
      case DT_UNKNOWN: {
        struct stat st {};
        if (::fstatat(::dirfd(dir.get()), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          continue;
        }
        kind = kind_of_mode(st.st_mode);
        break;
      }
      default:
        break;
    }
    entries.push_back(ListedEntry{name, kind});
  }
}

}  // namespace

Result<std::vector<ListedEntry>, std::error_code> list_folder(const std::filesystem::path& folder) {
  auto fd = open_fd(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!fd) {
    return fail(fd.error());
  }
  return list_owned(std::move(*fd));
}

Result<std::vector<ListedEntry>, std::error_code> list_open_folder(int folder) {
  // A stream of its own over the folder, which stays the caller's.
  int copy = -1;
  do {
    copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  } while (copy < 0 && errno == EINTR);
  UniqueFd fd(copy);
  if (!fd.valid()) {
    return fail(last_error());
  }
  // The copy shares the caller's position in the folder: the listing starts from its first entry.
  if (::lseek(fd.get(), 0, SEEK_SET) != 0) {
    return fail(last_error());
  }
  return list_owned(std::move(fd));
}

}  // namespace velmora::platform
