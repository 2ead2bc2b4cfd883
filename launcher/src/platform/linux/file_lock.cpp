#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/linux/posix_io.h"

namespace velmora::platform {
namespace {

// Without waiting, so that a FIFO or a device planted at the path never holds the open up; the flag
// does not change how flock waits.
constexpr int kLockFileFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;

// What open says when the entry is no file: a folder, a symbolic link, a socket.
bool names_no_file(int error) {
  return error == EISDIR || error == ELOOP || error == ENXIO;
}

Result<void, std::error_code> lock_fd(int fd, int operation) {
  int rc = 0;
  do {
    rc = ::flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    return fail(last_error());
  }
  return {};
}

// Removes the folder `name` of `parent` with everything in it, links themselves and never what
// they point to. Every step is relative to the open folders, so a rename of a folder above never
// turns it onto another path.
Result<void, std::error_code> remove_tree_at(int parent, const char* name) {
  auto folder = open_fd_at(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!folder) {
    return fail(folder.error());
  }
  // Read whole before anything goes: removing entries while the folder is read may skip others.
  const auto entries = list_open_folder(folder->get());
  if (!entries) {
    return fail(entries.error());
  }
  for (const ListedEntry& entry : *entries) {
    if (entry.kind == EntryKind::Folder) {
      if (auto removed = remove_tree_at(folder->get(), entry.name.c_str()); !removed) {
        return removed;
      }
    } else if (::unlinkat(folder->get(), entry.name.c_str(), 0) != 0 && errno != ENOENT) {
      return fail(last_error());
    }
  }
  if (::unlinkat(parent, name, AT_REMOVEDIR) != 0) {
    return fail(last_error());
  }
  return {};
}

// Removes whatever stands at `path` when it is no regular file. Done under the lock of the folder
// around it and only after looking again under that lock: a process that saw the same entry a
// moment before another one replaced it must not remove the file that replaced it.
Result<void, std::error_code> remove_entry_not_a_file(const std::filesystem::path& path) {
  const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : ".";
  auto folder = open_fd(parent, O_RDONLY | O_DIRECTORY);
  if (!folder) {
    return fail(folder.error());
  }
  if (auto locked = lock_fd(folder->get(), LOCK_EX); !locked) {
    return locked;
  }
  const std::string name = path.filename().native();
  struct stat st {};
  if (::fstatat(folder->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) {
      return {};
    }
    return fail(last_error());
  }
  if (S_ISREG(st.st_mode)) {
    return {};
  }
  if (S_ISDIR(st.st_mode)) {
    return remove_tree_at(folder->get(), name.c_str());
  }
  if (::unlinkat(folder->get(), name.c_str(), 0) != 0 && errno != ENOENT) {
    return fail(last_error());
  }
  return {};
}

// The regular file at `path`, opened for its lock; made when missing, put in place of any other
// kind of entry.
Result<UniqueFd, std::error_code> open_lock_file(const std::filesystem::path& path) {
  for (;;) {
    struct stat st {};
    // Looked at before it is opened: a device is never opened at all.
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      if (auto removed = remove_entry_not_a_file(path); !removed) {
        return fail(removed.error());
      }
      continue;
    }
    auto fd = open_fd(path, kLockFileFlags);
    if (!fd) {
      if (names_no_file(fd.error().value())) {
        continue;  // put there since it was looked at
      }
      return fail(fd.error());
    }
    if (::fstat(fd->get(), &st) != 0) {
      return fail(last_error());
    }
    if (S_ISREG(st.st_mode)) {
      return std::move(*fd);
    }
  }
}

}  // namespace

Result<std::optional<FileLock>, std::error_code> FileLock::take(const std::filesystem::path& path,
                                                                bool wait) {
  // Each round follows a rename or a replacement of the file during the one before; a file system
  // whose open files never match their path would otherwise keep this going for ever.
  constexpr int kRounds = 64;
  for (int round = 0; round < kRounds; ++round) {
    // open_fd adds O_CLOEXEC: a child that kept the descriptor would keep the lock after this
    // process has ended.
    auto fd = open_lock_file(path);
    if (!fd) {
      return fail(fd.error());
    }
    if (auto locked = lock_fd(fd->get(), wait ? LOCK_EX : LOCK_EX | LOCK_NB); !locked) {
      if (!wait && locked.error().value() == EWOULDBLOCK) {
        return std::nullopt;
      }
      return fail(locked.error());
    }
    FileLock lock(std::move(*fd));
    // The folder may have been renamed, or the file replaced, between the open and the lock: the
    // lock would then hold back nobody who comes to the path.
    if (lock.is_at(path)) {
      return std::optional<FileLock>(std::move(lock));
    }
  }
  return fail(std::make_error_code(std::errc::resource_unavailable_try_again));
}

Result<FileLock, std::error_code> FileLock::acquire(const std::filesystem::path& path) {
  auto taken = take(path, true);
  if (!taken) {
    return fail(taken.error());
  }
  return std::move(**taken);
}

Result<std::optional<FileLock>, std::error_code> FileLock::try_acquire(const std::filesystem::path& path) {
  return take(path, false);
}

bool FileLock::is_at(const std::filesystem::path& path) const {
  struct stat held {};
  struct stat there {};
  return ::fstat(fd_.get(), &held) == 0 && ::lstat(path.c_str(), &there) == 0 &&
         held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}

}  // namespace velmora::platform
