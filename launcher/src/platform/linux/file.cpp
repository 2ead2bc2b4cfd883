/*
 * File wraps one descriptor with positional reads and writes, truncation, fsync and early
 * write-back, each retrying a call interrupted by EINTR. Errors are the errno values through
 * last_error. Its openers differ in what they accept at the path: open_read follows whatever is
 * there, create always puts a new empty file in place of the entry, and open_read_write reuses
 * only a regular file with a single name. The free functions build on these: whole-file reads that
 * do not trust the recorded size, a capped read of a regular file only, a whole-file write, and
 * removal of a file or an empty folder.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/linux/posix_io.h"

namespace velmora::platform {
namespace {

// Size and modification time, down to the nanosecond.
FileMetadata metadata_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_size), FileTime{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                                                           static_cast<std::int64_t>(st.st_mtim.tv_nsec)}};
}

// A new, empty file in place of whatever entry stood at `path`, never written through.
Result<UniqueFd, std::error_code> fresh_file(const std::filesystem::path& path, int access) {
  // unlink takes away a symbolic link itself, never its target; a folder makes it fail, and that
  // error is returned.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return fail(last_error());
  }
  // O_EXCL makes the open fail with EEXIST if any entry, even a dangling link, appears between the
  // unlink and the open, so nothing reached by a name is ever reused.
  return open_fd(path, access | O_CREAT | O_EXCL | O_NOFOLLOW);
}

}  // namespace

Result<File, std::error_code> File::open_read_write(const std::filesystem::path& path) {
  // Without waiting, so that a FIFO planted there cannot hold the caller up.
  auto fd = open_fd(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  // ELOOP comes from O_NOFOLLOW when a symbolic link is at the path; it is not an error here, and
  // the link gets replaced below.
  if (!fd && fd.error().value() != ELOOP) {
    return fail(fd.error());
  }
  if (fd) {
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0) {
      return fail(last_error());
    }
    // Another name for the same file would see every byte written here.
    if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
      // Back to blocking mode now that the entry is known to be a regular file, so later reads and
      // writes wait as usual.
      const int flags = ::fcntl(fd->get(), F_GETFL);
      if (flags < 0 || ::fcntl(fd->get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return fail(last_error());
      }
      return File(std::move(*fd));
    }
  }
  // Reached for a link, for an entry that is no regular file, and for a regular file with more
  // than one name.
  auto fresh = fresh_file(path, O_RDWR);
  if (!fresh) {
    return fail(fresh.error());
  }
  return File(std::move(*fresh));
}

Result<File, std::error_code> File::open_read(const std::filesystem::path& path) {
  auto fd = open_fd(path, O_RDONLY);
  if (!fd) {
    return fail(fd.error());
  }
  return File(std::move(*fd));
}

Result<File, std::error_code> File::create(const std::filesystem::path& path) {
  auto fd = fresh_file(path, O_WRONLY);
  if (!fd) {
    return fail(fd.error());
  }
  return File(std::move(*fd));
}

Result<FileMetadata, std::error_code> File::metadata() const {
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) {
    return fail(last_error());
  }
  return metadata_of(st);
}

Result<void, std::error_code> File::truncate(std::uint64_t length) const {
  // On a 64-bit off_t, a length above 2^63-1 would turn negative in the cast; it is refused with
  // EFBIG instead.
  if (length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return fail(std::error_code(EFBIG, std::system_category()));
  }
  int rc = 0;
  do {
    rc = ::ftruncate(fd_.get(), static_cast<off_t>(length));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    return fail(last_error());
  }
  return {};
}

Result<std::size_t, std::error_code> File::read_at(std::span<std::byte> bytes, std::uint64_t offset) const {
  for (;;) {
    const ssize_t n = ::pread(fd_.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n >= 0) {
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) {
      return fail(last_error());
    }
  }
}

Result<void, std::error_code> File::write_all_at(std::span<const std::byte> bytes,
                                                 std::uint64_t offset) const {
  // pwrite may write less than asked: with 10 bytes and 6 written, the next round writes the
  // remaining 4 at offset+6.
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd_.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fail(last_error());
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

Result<void, std::error_code> File::sync() const {
  int rc = 0;
  do {
    rc = ::fsync(fd_.get());
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    return fail(last_error());
  }
  return {};
}

void File::start_write_back(std::uint64_t offset, std::uint64_t length) const {
  // The check keeps offset+length inside off64_t without overflowing: with offset kMax-10 and
  // length 20, nothing is started.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<off64_t>::max());
  if (offset > kMax || length > kMax - offset) {
    return;
  }
  // The result is ignored on purpose: an I/O error here shows again in the fsync that follows.
  static_cast<void>(::sync_file_range(fd_.get(), static_cast<off64_t>(offset), static_cast<off64_t>(length),
                                      SYNC_FILE_RANGE_WRITE));
}

Result<FileMetadata, std::error_code> file_metadata(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return fail(last_error());
  }
  return metadata_of(st);
}

// The buffer grows 64 KiB each time it is full, until a read returns 0. A 100-byte file fills its
// 100 bytes, grows to 65636, reads 0, and shrinks back to 100.
Result<std::string, std::error_code> read_whole_file(const std::filesystem::path& path) {
  auto file = File::open_read(path);
  if (!file) {
    return fail(file.error());
  }
  auto meta = file->metadata();
  if (!meta) {
    return fail(meta.error());
  }
  // The recorded length is only a hint: the file may change while it is read.
  std::string out(static_cast<std::size_t>(meta->size), '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == out.size()) {
      out.resize(out.size() + 65'536);
    }
    auto n = file->read_at(std::as_writable_bytes(std::span(out)).subspan(filled), filled);
    if (!n) {
      return fail(n.error());
    }
    if (*n == 0) {
      break;
    }
    filled += *n;
  }
  out.resize(filled);
  return out;
}

Result<std::string, std::error_code> read_regular_file(const std::filesystem::path& path,
                                                       std::size_t max_size) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the check below then refuses
  // it.
  auto fd = open_fd(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) {
    return fail(fd.error());
  }
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) {
    return fail(last_error());
  }
  if (!S_ISREG(st.st_mode)) {
    // A folder gives EISDIR; any other entry that is no regular file gives EINVAL.
    return fail(std::error_code(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, std::system_category()));
  }
  const auto too_long = [] { return std::error_code(EFBIG, std::system_category()); };
  if (static_cast<std::uint64_t>(st.st_size) > max_size) {
    return fail(too_long());
  }
  // The recorded length is only a hint: the file may grow while it is read, never past the cap.
  std::string out(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == out.size()) {
      if (out.size() > max_size) {
        return fail(too_long());
      }
      // Growth stops at max_size+1, so a file past the cap shows as one extra byte. With max 100
      // and a 100-byte file, the buffer becomes 101 and the next read returns 0; had the file
      // grown, filled would reach 101 and fail.
      out.resize(std::min(out.size() + 65'536, max_size + 1));
    }
    const ssize_t n = ::read(fd->get(), out.data() + filled, out.size() - filled);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fail(last_error());
    }
    if (n == 0) {
      break;
    }
    filled += static_cast<std::size_t>(n);
  }
  if (filled > max_size) {
    return fail(too_long());
  }
  out.resize(filled);
  return out;
}

Result<void, std::error_code> write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  // The new file replaces whatever entry stood at `path`; nothing is flushed to the disk here.
  auto file = File::create(path);
  if (!file) {
    return fail(file.error());
  }
  return file->write_all_at(std::as_bytes(std::span(bytes.data(), bytes.size())), 0);
}

Result<void, std::error_code> remove_file(const std::filesystem::path& path) {
  // Removes a link itself and fails on a folder.
  if (::unlink(path.c_str()) != 0) {
    return fail(last_error());
  }
  return {};
}

Result<void, std::error_code> remove_empty_folder(const std::filesystem::path& path) {
  if (::rmdir(path.c_str()) != 0) {
    return fail(last_error());
  }
  return {};
}

}  // namespace velmora::platform
