// The four commands answered at once on the thread that delivers page calls.
#pragma once

#include <string>

#include "core/application.h"
#include "core/link_target.h"

namespace velmora::core {

// {"update": …, "installDir": …, "version": <the launcher's version>, "insecure": …}; never fails.
[[nodiscard]] std::string overview(LauncherState& state);
// Starts the update task unless one runs.
[[nodiscard]] common::CommandResult<void> update(Application& app, LauncherState& state, bool full);
[[nodiscard]] common::CommandResult<void> open_link(Application& app, const LauncherState& state,
                                                    LinkTarget link);
[[nodiscard]] common::CommandResult<void> open_install_dir(Application& app, const LauncherState& state);

// True when a password typed in the page would travel unencrypted: the site or the API base is
// not "https://".
[[nodiscard]] bool is_insecure(const LauncherState& state);

}  // namespace velmora::core
