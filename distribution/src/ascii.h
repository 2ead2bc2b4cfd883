// ASCII-only case folding shared by the path rules and the install list.
#pragma once

#include <string>
#include <string_view>

namespace velmora::distribution {

[[nodiscard]] constexpr char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

[[nodiscard]] inline std::string ascii_lowercase(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    c = ascii_lower(c);
  }
  return folded;
}

[[nodiscard]] constexpr bool ascii_iequals(std::string_view a, std::string_view b) {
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

}  // namespace velmora::distribution
