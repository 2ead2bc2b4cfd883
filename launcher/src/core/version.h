#pragma once

#include <string_view>

namespace velmora::launcher {

// The launcher's one version: overview, the User-Agent, the launcher check and the application
// context all report it.
inline constexpr std::string_view kLauncherVersion = "0.2.2";

}  // namespace velmora::launcher
