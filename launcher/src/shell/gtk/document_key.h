// The key of the document the window shows. Every frame of the page can post to the window's
// message handler, and a message does not say which frame sent it; so the page object of the top
// frame, which runs before any other script of a new document, asks for a key with its first
// message, and the window then serves only messages that carry it. Frames inside the page never
// learn it. A new document gets a new key.
//
// Main thread only (the window's).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::shell::gtk {

class DocumentKey {
 public:
  // A new document: the old key is void, and the next ask gets a new one.
  void renew();

  // The key, for the first ask of the current document only; nullopt afterwards, or when the
  // system's random source fails.
  [[nodiscard]] std::optional<std::string> hand_out();

  // True when `key` is the current document's key.
  [[nodiscard]] bool matches(std::string_view key) const;

 private:
  std::optional<std::string> key_;
  bool handed_out_ = false;
};

}  // namespace velmora::shell::gtk
