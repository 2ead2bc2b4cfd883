// Small helpers shared by the Linux platform files: errno turned into an error code once, opening
// a descriptor that no child process inherits, listing a folder already open, the kind of entry a
// file mode names, and the owner of an open folder.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/file_listing.h"
#include "platform/folders.h"
#include "velmora/base/c_handle.h"
#include "velmora/base/result.h"
#include "velmora/base/unique_fd.h"

namespace velmora::platform {

using DirPtr = Owned<DIR, ::closedir>;

[[nodiscard]] inline std::error_code last_error() {
  return {errno, std::system_category()};
}

// openat(2) with O_CLOEXEC added, retried when interrupted.
[[nodiscard]] inline Result<UniqueFd, std::error_code> open_fd_at(int folder, const char* name, int flags) {
  int fd = -1;
  do {
    fd = ::openat(folder, name, flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return fail(last_error());
  }
  return UniqueFd(fd);
}

// The same for a path, relative to the working folder.
[[nodiscard]] inline Result<UniqueFd, std::error_code> open_fd(const std::filesystem::path& path, int flags) {
  return open_fd_at(AT_FDCWD, path.c_str(), flags);
}

// Every entry of the open folder `folder` but "." and "..", as list_folder gives them; `folder`
// stays open and the caller's.
[[nodiscard]] Result<std::vector<ListedEntry>, std::error_code> list_open_folder(int folder);

[[nodiscard]] inline EntryKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) {
    return EntryKind::File;
  }
  if (S_ISDIR(mode)) {
    return EntryKind::Folder;
  }
  return S_ISLNK(mode) ? EntryKind::Link : EntryKind::Other;
}

}  // namespace velmora::platform
