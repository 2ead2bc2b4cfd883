// Files and their metadata, behind a portable surface: an open file handle with positioned reads
// and writes, whole-file reads and writes, deletions that never follow a link into a folder.
//
// Every operation blocks the calling thread on the file system; call from a worker, a blocking-pool
// job or a download thread, not from the window's thread (the setup step's read of the small
// settings file and overview's empty start signal are the only exceptions). A File belongs to one thread at a
// time. Failures come back as the system's error code (std::system_category), unchanged; an
// interrupted call is retried, nothing else is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "velmora/base/result.h"
#include "velmora/base/unique_fd.h"

namespace velmora::platform {

// A last-write time as the system keeps it: seconds since 1970-01-01 00:00:00 UTC (negative before)
// and the nanoseconds within that second (0 to 999,999,999).
struct FileTime {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;

  friend bool operator==(const FileTime&, const FileTime&) = default;
};

struct FileMetadata {
  std::uint64_t size = 0;
  FileTime modified;
};

class File {
 public:
  // Reading and writing, created when missing, content kept (no truncation, no append mode). Only a
  // regular file with no other name is written to: a symbolic link, a hard link, a FIFO or a device
  // at `path` is removed, never written through, and an empty file made in its place (a folder is
  // refused, EISDIR). Links among the folders on the way are followed.
  [[nodiscard]] static Result<File, std::error_code> open_read_write(const std::filesystem::path& path);
  [[nodiscard]] static Result<File, std::error_code> open_read(const std::filesystem::path& path);
  // Writing only: a new, empty file in place of whatever entry stood at `path` (a symbolic link
  // there is removed, never written through; a folder is refused, EISDIR).
  [[nodiscard]] static Result<File, std::error_code> create(const std::filesystem::path& path);

  [[nodiscard]] Result<FileMetadata, std::error_code> metadata() const;
  [[nodiscard]] Result<void, std::error_code> truncate(std::uint64_t length) const;
  // Reads at most bytes.size() bytes at `offset`; 0 at the end of the file.
  [[nodiscard]] Result<std::size_t, std::error_code> read_at(std::span<std::byte> bytes,
                                                             std::uint64_t offset) const;
  // Writes all of `bytes` at `offset`, whatever number of calls that takes.
  [[nodiscard]] Result<void, std::error_code> write_all_at(std::span<const std::byte> bytes,
                                                           std::uint64_t offset) const;
  // Asks the system to put the file's data on the disk (fsync) and waits for it.
  [[nodiscard]] Result<void, std::error_code> sync() const;
  // Starts writing the bytes written so far in [offset, offset + length) to the disk and returns
  // without waiting, so that a later sync() finds little left to write. Only a hint: nothing is
  // durable before sync() returns, and a failure is left for sync() to report.
  void start_write_back(std::uint64_t offset, std::uint64_t length) const;

 private:
  explicit File(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// Metadata of what `path` names, following symbolic links.
[[nodiscard]] Result<FileMetadata, std::error_code> file_metadata(const std::filesystem::path& path);

[[nodiscard]] Result<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);
// The whole of a regular file (a link to one is followed) of at most `max_size` bytes. It is opened
// without waiting, so a FIFO or a device never holds the caller up; those are refused (EINVAL), so
// is a folder (EISDIR) and a longer file (EFBIG), without reading more than `max_size` + 1 bytes.
[[nodiscard]] Result<std::string, std::error_code> read_regular_file(const std::filesystem::path& path,
                                                                     std::size_t max_size);
// Writes `bytes` to a new file made as File::create makes it. No flush to the disk.
[[nodiscard]] Result<void, std::error_code> write_whole_file(const std::filesystem::path& path,
                                                             std::string_view bytes);

// Deletes a file (a symbolic link itself, never what it points to); a folder is refused (EISDIR),
// a read-only file is deleted like any other.
[[nodiscard]] Result<void, std::error_code> remove_file(const std::filesystem::path& path);
// Deletes a folder only when it is empty; a symbolic link to a folder is refused (ENOTDIR).
[[nodiscard]] Result<void, std::error_code> remove_empty_folder(const std::filesystem::path& path);

}  // namespace velmora::platform
