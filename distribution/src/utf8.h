// Strict UTF-8 decoding of one scalar value at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace velmora::distribution {

// Decodes the scalar value starting at `at` and advances `at` past it; nothing (and `at`
// unchanged) for an invalid, overlong or truncated sequence or a surrogate.
[[nodiscard]] std::optional<char32_t> next_scalar(std::string_view text, std::size_t& at);

}  // namespace velmora::distribution
