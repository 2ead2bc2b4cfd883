/*
 * Parses a version of exactly three dot-separated numbers, each fitting in 32 bits, after trimming
 * Unicode white space from both ends. Only the ends are trimmed, so "1. 2.3" fails on the space.
 */
#include <array>
#include <limits>

#include "velmora/distribution/release.h"

namespace velmora::distribution {
namespace {

// Unicode White_Space, UTF-8 encoded.
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085", "\u00a0", "\u1680",
    "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
    "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};

std::string_view trim_white_space(std::string_view text) {
  // Passes repeat until nothing more comes off, so a mixed run such as a no-break space followed
  // by a tab is fully removed.
  for (bool trimmed = true; trimmed;) {
    trimmed = false;
    for (const std::string_view space : kWhiteSpace) {
      if (text.starts_with(space)) {
        text.remove_prefix(space.size());
        trimmed = true;
      }
      if (text.ends_with(space)) {
        text.remove_suffix(space.size());
        trimmed = true;
      }
    }
  }
  return text;
}

std::optional<std::uint32_t> parse_piece(std::string_view piece) {
  // "+7" reads as 7, but "+" alone is empty after the sign and is refused.
  if (piece.starts_with('+')) {
    piece.remove_prefix(1);
  }
  if (piece.empty()) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char c : piece) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // The check runs after every digit, so value stays below 10 times the 32-bit maximum plus 9
    // and cannot overflow 64 bits. "4294967296" is refused.
    if (value > std::numeric_limits<std::uint32_t>::max()) {
      return std::nullopt;
    }
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  text = trim_white_space(text);
  std::array<std::uint32_t, 3> numbers{};
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    if (count == numbers.size()) {
      return std::nullopt;
    }
    const std::optional<std::uint32_t> number =
        parse_piece(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (!number) {
      return std::nullopt;
    }
    numbers[count++] = *number;
    if (dot == std::string_view::npos) {
      break;
    }
    start = dot + 1;
  }
  // "1.2" ends with count 2 and is refused here. "1..2" fails earlier, on its empty piece.
  if (count != numbers.size()) {
    return std::nullopt;
  }
  return Version{numbers[0], numbers[1], numbers[2]};
}

}  // namespace velmora::distribution
