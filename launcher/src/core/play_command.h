#pragma once

#include "core/launcher_state.h"

namespace velmora::core {

// Refuses unless the last update ended "ready" and nothing runs, then needs a session; fetches a
// play ticket and starts the game client with it. Blocks the calling worker.
[[nodiscard]] common::CommandResult<void> play(LauncherState& state);

}  // namespace velmora::core
