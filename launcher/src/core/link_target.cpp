/*
 * Maps the page's link argument to a LinkTarget by exact, case-sensitive lookup in a four-row name
 * table.
 */
#include "core/link_target.h"

#include <array>
#include <string_view>
#include <utility>

namespace velmora::core {
namespace {

constexpr std::array<std::pair<std::string_view, LinkTarget>, 4> kNames = {{
    {"discord", LinkTarget::Discord},
    {"signup", LinkTarget::Signup},
    {"account", LinkTarget::Account},
    {"launcher", LinkTarget::Launcher},
}};

std::optional<LinkTarget> by_name(std::string_view name) {
  for (const auto& [text, target] : kNames) {
    if (text == name) {
      return target;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<LinkTarget> read_link_target(const json::Value& value) {
  if (value.type() == json::Value::Type::String) {
    return by_name(value.string());
  }
  // The object form needs exactly one member whose value is null, as in {"signup": null}. Both
  // {"signup": 1} and an object with two members give nullopt.
  if (value.type() == json::Value::Type::Object && value.object().size() == 1 &&
      value.object().front().value.is_null()) {
    return by_name(value.object().front().key);
  }
  return std::nullopt;
}

}  // namespace velmora::core
