/*
 * UTF-8 decoding and checking, repair of ill-formed bytes, Unicode white-space trimming and ASCII
 * case folding over byte strings. decode_utf8 is the core: is_valid_utf8, to_utf8_lossy and
 * trim_white_space walk a view by decoding its front, and decode_last_utf8 reuses it for the back.
 * No function keeps state, and trim_white_space returns a view into its argument, so that argument
 * must outlive it.
 */
#include "velmora/base/text.h"

#include <cstdint>

namespace velmora::text {

bool is_white_space(char32_t c) noexcept {
  // The Unicode White_Space code points: ASCII tab to carriage return, space, NEL, no-break space
  // and the wider spaces and separators.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_control(char32_t c) noexcept {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

std::optional<Decoded> decode_utf8(std::string_view bytes) noexcept {
  if (bytes.empty()) {
    return std::nullopt;
  }
  const auto b0 = static_cast<std::uint8_t>(bytes[0]);
  if (b0 < 0x80) {
    return Decoded{b0, 1};
  }
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // Each lead byte gives its length, its payload bits and the smallest code point that length may
  // hold. Lead bytes C0 and C1 pass here but are refused by the minimum below.
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, cp = b0 & 0x1Fu, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0Fu, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07u, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (bytes.size() < length) {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if ((b & 0xC0) != 0x80) {
      return std::nullopt;
    }
    // For C3 A9: cp = (0x03 << 6) | 0x29 = 0xE9, length 2.
    cp = (cp << 6) | (b & 0x3Fu);
  }
  // Refuses overlong forms (C0 80 gives 0, below 0x80), values beyond U+10FFFF and UTF-16
  // surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return std::nullopt;
  }
  return Decoded{cp, length};
}

std::optional<Decoded> decode_last_utf8(std::string_view bytes) noexcept {
  // A sequence is at most four bytes: find its lead byte, then decode forwards.
  for (std::size_t back = 1; back <= 4 && back <= bytes.size(); ++back) {
    const auto b = static_cast<std::uint8_t>(bytes[bytes.size() - back]);
    if ((b & 0xC0) != 0x80) {
      auto decoded = decode_utf8(bytes.substr(bytes.size() - back));
      // The sequence must end exactly at the end of the view; a lead byte followed by too few or
      // too many continuation bytes gives nothing.
      if (decoded && decoded->length == back) {
        return decoded;
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool is_valid_utf8(std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    if (static_cast<unsigned char>(bytes[0]) < 0x80) {
      bytes.remove_prefix(1);
      continue;
    }
    const auto decoded = decode_utf8(bytes);
    if (!decoded) {
      return false;
    }
    bytes.remove_prefix(decoded->length);
  }
  return true;
}

namespace {

// How many bytes of `bytes` form the longest prefix of a well-formed sequence (at least 1).
std::size_t ill_formed_length(std::string_view bytes) noexcept {
  const auto b0 = static_cast<std::uint8_t>(bytes[0]);
  std::size_t expected = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    expected = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    expected = 3;
    // After E0, ED, F0 and F4 the first continuation byte has a narrower range, so an overlong,
    // surrogate or too-large start stops after its lead byte.
    low = b0 == 0xE0 ? 0xA0 : 0x80;
    high = b0 == 0xED ? 0x9F : 0xBF;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    expected = 4;
    low = b0 == 0xF0 ? 0x90 : 0x80;
    high = b0 == 0xF4 ? 0x8F : 0xBF;
  } else {
    // Continuation bytes, C0, C1 and F5 to FF stand alone.
    return 1;
  }
  std::size_t length = 1;
  while (length < expected && length < bytes.size()) {
    const auto b = static_cast<std::uint8_t>(bytes[length]);
    if (b < (length == 1 ? low : 0x80) || b > (length == 1 ? high : 0xBF)) {
      break;
    }
    ++length;
  }
  return length;
}

}  // namespace

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    if (const auto decoded = decode_utf8(bytes)) {
      out.append(bytes.substr(0, decoded->length));
      bytes.remove_prefix(decoded->length);
    } else {
      // U+FFFD encoded in UTF-8. For "a\xE0\x80b" the result is "a", two U+FFFD and "b", because
      // E0 stops at 80.
      out += "\xEF\xBF\xBD";
      bytes.remove_prefix(ill_formed_length(bytes));
    }
  }
  return out;
}

std::string_view trim_white_space(std::string_view utf8) noexcept {
  while (!utf8.empty()) {
    const auto first = decode_utf8(utf8);
    // Trimming stops at the first ill-formed sequence on each side, so it stays in the result.
    if (!first || !is_white_space(first->code_point)) {
      break;
    }
    utf8.remove_prefix(first->length);
  }
  while (!utf8.empty()) {
    const auto last = decode_last_utf8(utf8);
    if (!last || !is_white_space(last->code_point)) {
      break;
    }
    utf8.remove_suffix(last->length);
  }
  return utf8;
}

char ascii_lower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lowercase(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    c = ascii_lower(c);
  }
  return folded;
}

// Bytes at 0x80 or above are compared exactly, so UTF-8 letters are never folded.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace velmora::text
