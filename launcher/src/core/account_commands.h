// The account commands (connect, restore, disconnect), the removal of the kept session and the
// sign-out at exit. Each blocks the calling worker across its network requests and credential-store
// calls (the latter on the blocking pool).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/launcher_state.h"
#include "velmora/base/secret_text.h"

namespace velmora::core {

// Answers the account object {"username":…,"eclats":…}.
[[nodiscard]] common::CommandResult<std::string> connect(LauncherState& state, std::string_view username,
                                                         SecretText password, bool remember);
// The account object, or "null" when no session could be restored.
[[nodiscard]] common::CommandResult<std::string> restore(LauncherState& state);
[[nodiscard]] common::CommandResult<void> disconnect(LauncherState& state);

// Removes the session kept in the credential store, if any; never fails.
void forget_saved_session();

// Signs a held session that is not remembered out on the site, giving up after `limit` whatever
// the site does; a remembered one, and the kept copy in the credential store, are left alone.
// Blocks the calling thread.
void exit_logout(LauncherState& state, std::chrono::milliseconds limit = std::chrono::seconds(3));

}  // namespace velmora::core
