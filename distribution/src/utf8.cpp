/*
 * Decodes one UTF-8 scalar value strictly and advances the caller's index only on success. The
 * lead byte fixes the length and the smallest value that length may encode. Continuation bytes add
 * six bits each.
 */
#include "utf8.h"

namespace velmora::distribution {

std::optional<char32_t> next_scalar(std::string_view text, std::size_t& at) {
  if (at >= text.size()) {
    return std::nullopt;
  }
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    value = lead & 0x1fU;
    minimum = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    value = lead & 0x0fU;
    minimum = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    value = lead & 0x07U;
    minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  // at < size holds here, so the subtraction cannot wrap.
  if (text.size() - at < length) {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xc0U) != 0x80) {
      return std::nullopt;
    }
    value = (value << 6) | (next & 0x3fU);
  }
  // E0 80 80 decodes to 0, which is below the 0x800 minimum, so it is refused as overlong.
  if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) {
    return std::nullopt;
  }
  at += length;
  return value;
}

}  // namespace velmora::distribution
