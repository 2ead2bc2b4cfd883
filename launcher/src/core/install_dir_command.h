// choose_install_dir: the player picks another install folder; an existing installation moves
// there when one rename can do it, the choice goes into the settings file and the new folder
// becomes current.
//
// Runs on a worker (it waits for the folder picker and the move). While it decides, moves and
// saves, it holds the update's running mark, so no update writes into a folder being renamed.
#pragma once

#include <string>

#include "core/application.h"
#include "core/launcher_state.h"

namespace velmora::launcher {

// The reply as JSON text: {"installDir": …, "moved": …}, or null when nothing changed (picker
// cancelled, the same folder picked).
[[nodiscard]] CommandResult<std::string> choose_install_dir(Application& app, LauncherState& state);

}  // namespace velmora::launcher
