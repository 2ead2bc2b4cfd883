// Helpers of the update tests: a capture of the log lines emitted while it lives, and a file check.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/base/log.h"

namespace velmora::update::test {

// True when something (a symbolic link included, even a dangling one) is at `path`.
[[nodiscard]] inline bool something_at(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

// Collects every log line while it lives (the sink is process-wide: one capture at a time).
class LogCapture {
 public:
  LogCapture() {
    log::set_sink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~LogCapture() { log::set_sink(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  [[nodiscard]] std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Lines holding every one of `parts`.
  [[nodiscard]] std::vector<std::string> matching(std::initializer_list<std::string_view> parts) const {
    std::vector<std::string> found;
    for (const std::string& line : lines()) {
      if (std::all_of(parts.begin(), parts.end(),
                      [&](std::string_view part) { return line.find(part) != std::string::npos; })) {
        found.push_back(line);
      }
    }
    return found;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace velmora::update::test
