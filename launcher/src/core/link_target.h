// LinkTarget: the pages the page may ask to open.
#pragma once

#include <cstdint>
#include <optional>

#include "velmora/json/json.h"

namespace velmora::core {

enum class LinkTarget : std::uint8_t { Discord, Signup, Account, Launcher };

// From the string "account", or the object {"account": null}; names compared exactly.
[[nodiscard]] std::optional<LinkTarget> read_link_target(const json::Value& value);

}  // namespace velmora::core
