/*
 * Runs the account commands against the site API with the session held in LauncherState. Each
 * builds an ApiClient from the state's client and base address, or fails with the client's error.
 * The held session is swapped in and out under the state's lock. Credential-store work runs
 * through runtime::run_blocking, and site sign-outs happen after the lock is released. connect,
 * restore and disconnect each keep the store and the held session in step.
 */
#include "core/account_commands.h"

#include "site/api.h"
#include "site/vault.h"
#include "velmora/base/log.h"
#include "velmora/base/runtime.h"
#include "velmora/base/text.h"

namespace velmora::core {

namespace {

constexpr std::string_view kLogTarget = "launcher_lib";

// state.client holds either a client or the error met when it was built, and that error is
// returned to every command.
common::CommandResult<site::ApiClient> api_client(const LauncherState& state) {
  if (!state.client) {
    return fail(state.client.error());
  }
  return site::ApiClient(*state.client, state.api);
}

}  // namespace

void forget_saved_session() {
  // A failed blocking job is ignored: clear_session logs its own failures.
  static_cast<void>(runtime::run_blocking([] { site::clear_session(); }));
}

common::CommandResult<std::string> connect(LauncherState& state, std::string_view username,
                                           SecretText password, bool remember) {
  auto api = api_client(state);
  if (!api) {
    return fail(api.error());
  }
  // The username is trimmed of white space; the password is passed as typed.
  auto session = site::sign_in(*api, text::trim_white_space(username), password);
  // Wiped right after sign-in, on success or failure, so it never outlives the first request.
  password.wipe();
  if (!session) {
    return fail(std::move(session.error()));
  }
  // The new token is checked by fetching the account before anything is stored or replaced.
  auto account = site::fetch_account(*api, session->token);
  if (!account) {
    return fail(std::move(account.error()));
  }
  bool remembered = false;
  if (remember) {
    // Saves a copy, since the original moves into the state below. A job that fails to run counts
    // as not remembered, like a failed save.
    remembered =
        runtime::run_blocking([copy = *session]() { return site::save_session(copy); }).value_or(false);
  } else {
    // Without this, an older kept session would still be restored at the next start.
    forget_saved_session();
  }
  std::optional<ActiveSession> previous;
  {
    auto held = state.session.lock();
    // The previous session is signed out only after the lock is released, and its outcome is
    // ignored.
    previous = std::exchange(*held, ActiveSession{std::move(*session), remembered});
  }
  if (previous) {
    (void)site::sign_out(*api, previous->session.token);
    previous.reset();
  }
  log::info(kLogTarget, "compte connecté", {{"compte", account->username}, {"remembered", remembered}});
  return site::account_to_json(*account);
}

// Holds the session lock across the store read and the account request, so concurrent commands
// wait for this one.
common::CommandResult<std::string> restore(LauncherState& state) {
  auto api = api_client(state);
  if (!api) {
    return fail(api.error());
  }
  auto held = state.session.lock();
  if (!*held) {
    std::optional<common::Session> kept =
        runtime::run_blocking([] { return site::load_session(); }).value_or(std::nullopt);
    if (!kept) {
      return std::string("null");
    }
    *held = ActiveSession{std::move(*kept), true};
  }
  auto account = site::fetch_account(*api, (*held)->session.token);
  if (account) {
    return site::account_to_json(*account);
  }
  // Only a rejected token drops the session. Any other error, such as an unreachable server, keeps
  // both the held and the kept copy for the next try.
  if (account.error().tag() == common::CommandError::Tag::SignedOut) {
    const bool remembered = (*held)->remembered;
    held->reset();
    if (remembered) {
      forget_saved_session();
    }
    return std::string("null");
  }
  return fail(std::move(account.error()));
}

// The kept copy is always removed, even when nothing was held. The site is asked to sign out only
// when a session was held.
common::CommandResult<void> disconnect(LauncherState& state) {
  std::optional<ActiveSession> taken;
  {
    auto held = state.session.lock();
    taken = std::exchange(*held, std::nullopt);
  }
  forget_saved_session();
  if (!taken) {
    return {};
  }
  auto api = api_client(state);
  if (!api) {
    return fail(api.error());
  }
  return site::sign_out(*api, taken->session.token);
}

void exit_logout(LauncherState& state, std::chrono::milliseconds limit) {
  // One deadline covers both waiting for the lock and the sign-out request.
  const auto deadline = runtime::Deadline::after(limit);
  std::optional<ActiveSession> taken;
  {
    // A restore holding the lock across its requests must not hold the exit beyond its limit.
    auto held = state.session.lock_until(deadline);
    // Lock not obtained before the deadline: the session is left as it is.
    if (!held) {
      return;
    }
    taken = std::exchange(**held, std::nullopt);
  }
  // A remembered session stays signed in: signing it out revokes the token "Rester connecté" keeps.
  if (!taken || !state.client || taken->remembered) {
    return;
  }
  (void)site::sign_out(site::ApiClient(*state.client, state.api), taken->session.token, deadline);
}

}  // namespace velmora::core
