// IoError: a file-system failure as the update engine carries it: the system's error code, or,
// for a failure that has none (a blocking job that did not complete), a text describing it.
// A plain value, copied freely.
#pragma once

#include <string>
#include <system_error>
#include <utility>

namespace velmora::update {

class IoError {
 public:
  explicit IoError(std::error_code code) : code_(code) {}
  // A failure without a system code.
  [[nodiscard]] static IoError other(std::string text) { return IoError(std::move(text)); }

  // A zero (empty) code when the error has no system code.
  [[nodiscard]] std::error_code code() const { return code_; }
  // The system's message for the code, or the text given.
  [[nodiscard]] std::string message() const { return code_ ? code_.message() : text_; }

  friend bool operator==(const IoError&, const IoError&) = default;

 private:
  explicit IoError(std::string text) : text_(std::move(text)) {}
  std::error_code code_;
  std::string text_;
};

}  // namespace velmora::update
