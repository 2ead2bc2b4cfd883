#pragma once

#include <string>

#include "core/launcher_state.h"

namespace velmora::core {

inline constexpr std::size_t kNewsLimit = 65536;

// Fetches <site>/nouvelles.json and answers the cleaned items as a compact JSON array.
[[nodiscard]] common::CommandResult<std::string> news(const LauncherState& state);

}  // namespace velmora::core
