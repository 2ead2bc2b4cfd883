// Small text helpers over UTF-8 that several formats share.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::text {

// The Unicode White_Space property: U+0009–U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
[[nodiscard]] bool is_white_space(char32_t c) noexcept;

// C0 controls, DEL and C1 controls (U+0000–U+001F, U+007F–U+009F).
[[nodiscard]] bool is_control(char32_t c) noexcept;

// One decoded code point and how many bytes it took; nullopt on a malformed sequence.
struct Decoded {
  char32_t code_point;
  std::size_t length;
};
[[nodiscard]] std::optional<Decoded> decode_utf8(std::string_view bytes) noexcept;
// The last code point of `bytes`; nullopt when `bytes` does not end in a well-formed sequence.
[[nodiscard]] std::optional<Decoded> decode_last_utf8(std::string_view bytes) noexcept;

[[nodiscard]] bool is_valid_utf8(std::string_view bytes) noexcept;

// The text with each maximal ill-formed subsequence replaced by one U+FFFD, the usual lossy
// conversion: "\xE2\x82A" gives "\uFFFDA".
[[nodiscard]] std::string to_utf8_lossy(std::string_view bytes);

// Drops White_Space code points at both ends. Bytes that do not decode stop the trimming there
// (they are not white space).
[[nodiscard]] std::string_view trim_white_space(std::string_view utf8) noexcept;

// ASCII-only letter case folding, as the file formats compare names.
[[nodiscard]] char ascii_lower(char c) noexcept;
[[nodiscard]] bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept;
[[nodiscard]] std::string ascii_lowercase(std::string_view text);

}  // namespace velmora::text
