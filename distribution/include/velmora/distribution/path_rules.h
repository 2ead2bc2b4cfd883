// The rules a relative path from the site (or found under the game folder) must obey before it is
// joined to the install folder, so that it names the same file on every supported system: no empty,
// dot or hidden components, no device names, none of the characters or endings Windows forbids.
//
// Pure functions, usable from any thread. Paths are UTF-8 with "/" separators; lengths are bytes.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace velmora::distribution {

// Device names, compared with a component's stem (its text up to the first ".") in ASCII case.
inline constexpr std::array<std::string_view, 22> RESERVED_NAMES = {
    "con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4", "com5", "com6", "com7",
    "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};

// Longest accepted path, in bytes.
inline constexpr std::size_t kMaxPathBytes = 400;

// True when no component is empty, begins with ".", or holds NUL, ":" or "\".
[[nodiscard]] bool has_clean_components(std::string_view path);

// True when the path may be created, opened and deleted inside a folder: at most kMaxPathBytes,
// clean components, and no component that ends with a space or ".", holds one of < > " | ? * or a
// control character (U+0000-U+001F, U+007F-U+009F), or has a reserved stem. Bytes that are not
// valid UTF-8 are refused. Nothing is normalised: the path that passes is the path to use.
[[nodiscard]] bool is_valid_path(std::string_view path);

}  // namespace velmora::distribution
