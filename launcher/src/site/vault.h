// The session kept between runs: one credential-store entry, service "Velmora Lanceur" and user
// "session", whose secret is the Session as compact JSON {"token":…,"username":…}.
//
// The three operations never fail towards their callers. Each blocks on the credential store (see
// platform/credential_store.h): run them on runtime::blocking_pool() and wait for the result, never
// on the GTK main thread. They may run at the same time; the entry ends as the last one to finish
// left it. Failures are logged at WARN under launcher_lib::vault with the store's description; the
// secret itself is never logged, and every buffer holding it is wiped.
#pragma once

#include <optional>

#include "common/session.h"

namespace velmora::site {

// The kept session; none when nothing is kept, the store fails, or the secret is not a Session (the
// entry is then left as it is). Logs only when the store cannot be reached.
[[nodiscard]] std::optional<common::Session> load_session();

// Replaces the kept session; false when it was not written (logged).
[[nodiscard]] bool save_session(const common::Session& session);

// Removes the kept session; nothing kept is not a failure.
void clear_session();

}  // namespace velmora::site
