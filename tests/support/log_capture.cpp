/*
 * Routes every log line into a vector through log::set_sink while the object lives, and removes
 * the sink on destruction. The sink may be called from any thread, so every access to the lines
 * holds the mutex, and the filters work on a copy taken through lines().
 */
#include "log_capture.h"

#include <algorithm>

#include "velmora/base/log.h"

namespace velmora::testing {

LogCapture::LogCapture() {
  log::set_sink([this](std::string_view line) {
    const std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  });
}

LogCapture::~LogCapture() {
  log::set_sink({});
}

std::vector<std::string> LogCapture::lines() const {
  const std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> LogCapture::lines_with(std::string_view text) const {
  std::vector<std::string> found;
  // lines() returns a copy made under the lock, so the strings can be moved out and the lock is
  // not held while searching.
  for (auto& line : lines()) {
    if (line.find(text) != std::string::npos) {
      found.push_back(std::move(line));
    }
  }
  return found;
}

std::vector<std::string> LogCapture::matching(std::initializer_list<std::string_view> parts) const {
  std::vector<std::string> found;
  for (auto& line : lines()) {
    // With no parts, all_of is true and every line matches.
    if (std::all_of(parts.begin(), parts.end(),
                    [&](std::string_view part) { return line.find(part) != std::string::npos; })) {
      found.push_back(std::move(line));
    }
  }
  return found;
}

void LogCapture::clear() {
  const std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace velmora::testing
