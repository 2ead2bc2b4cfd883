// Helpers of the update tests: a file check, and the capture of the log lines emitted while it
// lives (log_capture.h), which most of them read.
#pragma once

#include <filesystem>
#include <system_error>

#include "log_capture.h"

namespace velmora::testing {

// True when something (a symbolic link included, even a dangling one) is at `path`.
[[nodiscard]] inline bool something_at(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

}  // namespace velmora::testing
