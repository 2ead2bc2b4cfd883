// Captures every log line emitted while it lives (any thread), instead of standard output.
// One at a time per process.
#pragma once

#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::testing {

class LogCapture {
 public:
  LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture();

  [[nodiscard]] std::vector<std::string> lines() const;
  // Lines holding `text` anywhere.
  [[nodiscard]] std::vector<std::string> lines_with(std::string_view text) const;
  // Lines holding every one of `parts`.
  [[nodiscard]] std::vector<std::string> matching(std::initializer_list<std::string_view> parts) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace velmora::testing
