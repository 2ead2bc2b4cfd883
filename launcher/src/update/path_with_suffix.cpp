/*
 * Appends a dot and the suffix to the last path component, so "dir/lanceur" with "ancien" gives
 * "dir/lanceur.ancien".
 */
#include "update/path_with_suffix.h"

#include <string>

namespace velmora::update {

std::filesystem::path path_with_suffix(const std::filesystem::path& path, std::string_view suffix) {
  std::string name = path.filename().native();
  name += '.';
  name += suffix;
  return path.parent_path() / name;
}

}  // namespace velmora::update
