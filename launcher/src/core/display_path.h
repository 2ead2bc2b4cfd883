#pragma once

#include <filesystem>
#include <string>

namespace velmora::core {

// A path as text for the user: bytes that are not UTF-8 become U+FFFD.
[[nodiscard]] std::string display_path(const std::filesystem::path& path);

}  // namespace velmora::core
