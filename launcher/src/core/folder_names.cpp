/*
 * Compares folders by name alone, by turning each path into a list of its non-empty components
 * other than ".".
 */
#include "core/folder_names.h"

#include <algorithm>
#include <string>
#include <vector>

namespace velmora::core {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> components(const fs::path& path) {
  std::vector<std::string> parts;
  // Iterating a path yields an empty element for a trailing separator. Dropping it and "." makes
  // "a/b/" and "a/./b" both give {a, b}, while "/a" keeps its root and differs from "a".
  for (const fs::path& part : path) {
    if (!part.empty() && part != ".") {
      parts.push_back(part.native());
    }
  }
  return parts;
}

}  // namespace

fs::path named_folder(const fs::path& path) {
  fs::path p = path;
  // A root or an empty path has no relative part, so the loop stops there: "/" stays "/".
  while (p.has_relative_path() && (p.filename().empty() || p.filename() == ".")) {
    p = p.parent_path();
  }
  return p;
}

bool same_folder(const fs::path& a, const fs::path& b) {
  return components(a) == components(b);
}

bool lies_inside(const fs::path& inner, const fs::path& outer) {
  const auto in = components(inner);
  const auto out = components(outer);
  return in.size() > out.size() && std::equal(out.begin(), out.end(), in.begin());
}

}  // namespace velmora::core
