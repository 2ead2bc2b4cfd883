/*
 * Linux side of the folder helpers. entry_kind maps stat or lstat onto EntryKind, create_folders
 * walks up only when mkdir reports a missing parent, and rename_to_free_name is a single renameat2
 * call with RENAME_NOREPLACE.
 */
#include "platform/folders.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/linux/posix_io.h"

namespace velmora::platform {

namespace {

// The path without trailing separators and "." components: "a/b/." and "a/b/" both name a/b, and
// their parent is a.
std::filesystem::path named_entry(const std::filesystem::path& path) {
  std::filesystem::path p = path;
  // Both "a/b/" and "a/b/." become "a/b"; the root has no relative path, so it stays as it is.
  while (p.has_relative_path() && (p.filename().empty() || p.filename() == ".")) {
    p = p.parent_path();
  }
  return p;
}

Result<void, std::error_code> make_folder(const std::filesystem::path& folder) {
  // The mode is narrowed by the process umask.
  if (::mkdir(folder.c_str(), 0777) == 0) {
    return {};
  }
  const int error = errno;
  if (error == EEXIST) {
    // mkdir says EEXIST for anything of that name: only a folder will do.
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      return {};
    }
  }
  return fail(std::error_code(error, std::system_category()));
}

}  // namespace

Result<EntryKind, std::error_code> entry_kind(const std::filesystem::path& path, Links links) {
  struct stat st {};
  const int rc = links == Links::Follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) {
    if (errno == ENOENT) {
      return EntryKind::Missing;
    }
    return fail(last_error());
  }
  return kind_of_mode(st.st_mode);
}

Result<void, std::error_code> create_folders(const std::filesystem::path& folder) {
  const std::filesystem::path target = named_entry(folder);
  // An empty path or the root leaves nothing to make.
  if (target.empty() || target == target.root_path()) {
    return {};
  }
  auto made = make_folder(target);
  // Only ENOENT, an ancestor missing, leads upward. For "x/y/z" with only x present, mkdir z
  // fails, "x/y" is made, then z is tried again.
  if (made || made.error().value() != ENOENT) {
    return made;
  }
  if (auto parent = create_folders(target.parent_path()); !parent) {
    return parent;
  }
  // An EEXIST from someone else making it meanwhile is still accepted by make_folder when a folder
  // stands there.
  return make_folder(target);
}

Result<void, std::error_code> rename_to_free_name(const std::filesystem::path& from,
                                                  const std::filesystem::path& to) {
  int rc = 0;
  do {
    rc = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    return fail(last_error());
  }
  return {};
}

}  // namespace velmora::platform
