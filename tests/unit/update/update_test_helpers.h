// Helpers of the update tests: a capture of the log lines emitted while it lives, and a file check.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "log_capture.h"

namespace velmora::testing {

// True when something (a symbolic link included, even a dangling one) is at `path`.
[[nodiscard]] inline bool something_at(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

}  // namespace velmora::testing
