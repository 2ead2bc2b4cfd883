/*
 * Decides whether a relative, "/"-separated path may be installed. It must fit in kMaxPathBytes,
 * and its components go through two passes. is_clean refuses empty components, a leading dot (so
 * ".", ".." and hidden names), colons, backslashes and NUL. is_portable then refuses a trailing
 * space or dot, invalid UTF-8, control characters, the characters < > " | ? *, and stems found in
 * RESERVED_NAMES regardless of ASCII case.
 */
#include "velmora/distribution/path_rules.h"

#include <algorithm>

#include "velmora/base/text.h"

namespace velmora::distribution {
namespace {

// Calls `check` on each "/"-separated component in order; stops at the first that fails.
template <typename Check>
bool all_components(std::string_view path, Check check) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    // An empty path yields one empty component, and "a//b" an empty middle one; is_clean refuses
    // both.
    const std::string_view component =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!check(component)) {
      return false;
    }
    if (slash == std::string_view::npos) {
      return true;
    }
    start = slash + 1;
  }
}

bool is_clean(std::string_view component) {
  return !component.empty() && component.front() != '.' &&
         component.find_first_of(std::string_view(":\\\0", 3)) == std::string_view::npos;
}

bool is_forbidden_character(char32_t c) {
  switch (c) {
    case U'<':
    case U'>':
    case U'"':
    case U'|':
    case U'?':
    case U'*':
      return true;
    default:
      return c <= 0x1f || (c >= 0x7f && c <= 0x9f);
  }
}

bool is_reserved_stem(std::string_view component) {
  // The stem ends at the first dot, so "name.tar.gz" is compared as "name".
  const std::string_view stem = component.substr(0, component.find('.'));
  return std::any_of(RESERVED_NAMES.begin(), RESERVED_NAMES.end(),
                     [stem](std::string_view name) { return text::equals_ignoring_ascii_case(stem, name); });
}

bool is_portable(std::string_view component) {
  // back() needs a non-empty component. is_valid_path only calls this after has_clean_components
  // has refused empty ones.
  if (component.back() == ' ' || component.back() == '.') {
    return false;
  }
  for (std::size_t at = 0; at < component.size();) {
    const auto c = text::decode_utf8(component.substr(at));
    if (!c || is_forbidden_character(c->code_point)) {
      return false;
    }
    // Advances by the encoded length, so multi-byte characters are judged whole.
    at += c->length;
  }
  return !is_reserved_stem(component);
}

}  // namespace

bool has_clean_components(std::string_view path) {
  return all_components(path, is_clean);
}

bool is_valid_path(std::string_view path) {
  // The && order is required: the clean pass must succeed before is_portable runs on the same
  // components.
  return path.size() <= kMaxPathBytes && has_clean_components(path) && all_components(path, is_portable);
}

}  // namespace velmora::distribution
