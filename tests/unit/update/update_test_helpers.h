// Helpers of the update tests: a file check, a partial file that cannot be flushed, an object's
// fingerprint and its address on a site, and the capture of the log lines emitted while it lives
// (log_capture.h), which most of them read.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "log_capture.h"
#include "velmora/distribution/blob.h"

namespace velmora::testing {

// True when something (a symbolic link included, even a dangling one) is at `path`.
[[nodiscard]] inline bool something_at(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

// Makes a FIFO at `path` (and its folders): it opens for reading and writing like a file, but
// cannot be flushed (EINVAL), and it holds no bytes, so only the empty object completes in it.
[[nodiscard]] inline bool make_fifo(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  return ::mkfifo(path.c_str(), 0600) == 0;
}

[[nodiscard]] inline distribution::Blob blob_of(std::string_view content) {
  distribution::BlobHasher hasher;
  hasher.update(content);
  return std::move(hasher).finish();
}

// Where a site publishes the object, from its root: "/objets/<2 digits>/<sha256>".
[[nodiscard]] inline std::string object_path(const distribution::Blob& blob) {
  return "/objets/" + blob.sha256.substr(0, 2) + "/" + blob.sha256;
}

}  // namespace velmora::testing
