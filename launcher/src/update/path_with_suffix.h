#pragma once

#include <filesystem>
#include <string_view>

namespace velmora::update {

// `path` with "." and `suffix` appended to its last component, bytes kept exactly as they are
// (a file name that is not UTF-8 keeps its bytes): names <exe>.ancien, <exe>.demarre, <exe>.nouveau.
[[nodiscard]] std::filesystem::path path_with_suffix(const std::filesystem::path& path,
                                                     std::string_view suffix);

}  // namespace velmora::update
