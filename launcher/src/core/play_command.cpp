/*
 * Starts the game for the play command. It checks the update status, then the held session, then
 * the HTTP client, fetches a play ticket and launches the game from the current install folder.
 */
#include "core/play_command.h"

#include "core/account_commands.h"
#include "core/game.h"
#include "site/api.h"

namespace velmora::core {

common::CommandResult<void> play(LauncherState& state) {
  const bool ready = state.update.with([](const UpdateStatus& status) {
    return !status.running && status.progress.phase == common::UpdatePhase::Ready;
  });
  if (!ready) {
    return fail(common::CommandError::not_up_to_date());
  }
  auto held = state.session.lock();
  if (!*held) {
    return fail(common::CommandError::not_signed_in());
  }
  if (!state.client) {
    return fail(state.client.error());
  }
  const site::ApiClient api(*state.client, state.api);
  auto ticket = site::fetch_ticket(api, (*held)->session.token);
  if (!ticket) {
    // SignedOut means the site no longer takes this token, so the session is dropped while still
    // locked, and a remembered one is also forgotten as saved.
    if (ticket.error().tag() == common::CommandError::Tag::SignedOut) {
      const bool remembered = (*held)->remembered;
      held->reset();
      if (remembered) {
        forget_saved_session();
      }
    }
    return fail(std::move(ticket.error()));
  }
  auto launched = launch_game(current_install_dir(state), *ticket);
  // The ticket is wiped whatever the launch returned.
  ticket->wipe();
  return launched;
}

}  // namespace velmora::core
