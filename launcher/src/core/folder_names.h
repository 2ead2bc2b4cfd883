// Install folders compared by their names alone, component by component: repeated separators, a
// trailing separator and "." components do not matter; letter case does; nothing is resolved on
// the disk (no links followed, ".." kept as written).
#pragma once

#include <filesystem>

namespace velmora::core {

// The path without trailing separators and "." components: "a/Velmora/." names a/Velmora, and its
// parent is a.
[[nodiscard]] std::filesystem::path named_folder(const std::filesystem::path& path);

[[nodiscard]] bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

// True when `outer`'s components are a strict prefix of `inner`'s: /j/Velmora/Velmora lies inside
// /j/Velmora, /j/Velmora2 does not.
[[nodiscard]] bool lies_inside(const std::filesystem::path& inner, const std::filesystem::path& outer);

}  // namespace velmora::core
