// Helpers of the update tests: a file check, a flush that fails for one partial file, an object's
// fingerprint and its address on a site, and the capture of the log lines emitted while it lives
// (log_capture.h), which most of them read.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "log_capture.h"
#include "platform/file.h"
#include "velmora/base/result.h"
#include "velmora/distribution/blob.h"

namespace velmora::testing {

// True when something (a symbolic link included, even a dangling one) is at `path`.
[[nodiscard]] inline bool something_at(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

// A stand-in for the flush of partial files under which `failing` cannot be flushed (EIO, as a
// failing disk reports it); every other file is flushed for real.
[[nodiscard]] inline std::function<Result<void, std::error_code>(const std::filesystem::path&)>
flush_failing_for(std::filesystem::path failing) {
  return [failing = std::move(failing)](const std::filesystem::path& part) -> Result<void, std::error_code> {
    if (part == failing) {
      return fail(std::make_error_code(std::errc::io_error));
    }
    auto file = platform::File::open_read(part);
    if (!file) {
      return fail(file.error());
    }
    return file->sync();
  };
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
