/*
 * Issues and checks the key of the current document. renew clears it; hand_out answers only the
 * first ask after that, with 16 random bytes written as 32 hex digits; matches then compares a
 * presented key against it.
 */
#include "shell/gtk/document_key.h"

#include <array>
#include <cstddef>

#include "platform/random.h"

namespace velmora::shell::gtk {

void DocumentKey::renew() {
  key_.reset();
  handed_out_ = false;
}

std::optional<std::string> DocumentKey::hand_out() {
  if (handed_out_) {
    return std::nullopt;
  }
  // Set before the bytes are drawn, so a failed random source still uses up the document's one
  // ask.
  handed_out_ = true;
  std::array<std::byte, 16> bytes{};
  if (!platform::fill_random(bytes)) {
    return std::nullopt;
  }
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string key;
  for (const std::byte byte : bytes) {
    // High nibble first: byte 0xa7 gives "a7".
    key += kDigits[static_cast<unsigned>(byte) >> 4];
    key += kDigits[static_cast<unsigned>(byte) & 0xfU];
  }
  key_ = key;
  return key;
}

bool DocumentKey::matches(std::string_view key) const {
  // No key yet, before any hand_out or after renew, matches nothing.
  if (!key_ || key.size() != key_->size()) {
    return false;
  }
  // Every character is compared, so the time taken says nothing of where a guess went wrong.
  unsigned difference = 0;
  for (std::size_t i = 0; i < key.size(); ++i) {
    difference |= static_cast<unsigned>(static_cast<unsigned char>(key[i])) ^
                  static_cast<unsigned>(static_cast<unsigned char>((*key_)[i]));
  }
  return difference == 0;
}

}  // namespace velmora::shell::gtk
