// Helpers of the update tests: a capture of the log lines emitted while it lives, and a file check.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "log_capture.h"

namespace velmora::update::test {

// True when something (a symbolic link included, even a dangling one) is at `path`.
[[nodiscard]] inline bool something_at(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

using testing::LogCapture;

// `size` bytes that differ with `seed`, the same on every run.
[[nodiscard]] inline std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    c = static_cast<char>(generator() & 0xFF);
  }
  return bytes;
}

}  // namespace velmora::update::test
