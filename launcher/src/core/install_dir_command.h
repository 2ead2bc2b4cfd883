// choose_install_dir: the player picks another install folder; an existing installation moves
// there when one rename can do it, the choice goes into the settings file and the new folder
// becomes current.
//
// Starts on a worker; no thread waits for the player: the rest runs on a worker once the picker has
// answered (it waits for the move). While it decides, moves and saves, it holds the update's
// running mark, so no update of this launcher writes into a folder being renamed, and for the move
// the folder's own update lock, taken without waiting, so no other launcher's update does either.
#pragma once

#include <functional>
#include <string>

#include "core/application.h"
#include "core/launcher_state.h"

namespace velmora::core {

// The reply as JSON text: {"installDir": …, "moved": …}, or null when nothing changed (picker
// cancelled, the same folder picked).
using InstallDirAnswer = std::function<void(common::CommandResult<std::string>)>;

// Calls `answer` once: from this thread when the change is refused at once, from the thread the
// picker answers on when nothing was picked, else from a worker.
void choose_install_dir(Application& app, LauncherState& state, InstallDirAnswer answer);

}  // namespace velmora::core
