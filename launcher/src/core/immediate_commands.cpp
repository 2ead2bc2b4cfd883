/*
 * Implements the immediate commands over the shared launcher state. overview reports update
 * progress, the install folder, the version and the insecure flag. update marks the status as
 * running and hands a context to the update task. open_link builds an address from the site base
 * or the update record. open_install_dir creates the folder before opening it. The state's locks
 * are held only to copy or swap a value.
 */
#include "core/immediate_commands.h"

#include <system_error>

#include "common/build_info.h"
#include "core/display_path.h"
#include "core/launcher_state.h"
#include "core/update_task.h"
#include "update/relaunch.h"
#include "update/update_context.h"

namespace velmora::core {

namespace {

bool starts_with_https(std::string_view address) {
  return address.starts_with("https://");
}

}  // namespace

// The game base counts as much as the API: the game client it serves is what "Jouer" starts.
bool is_insecure(const LauncherState& state) {
  return !starts_with_https(state.site) || !starts_with_https(state.api) || !starts_with_https(state.game);
}

std::string overview(LauncherState& state) {
  // The flag is read and cleared in one hold of its lock, so only the first overview after an
  // update writes the start signal.
  const bool after_update = state.after_update.with([](bool& flag) { return std::exchange(flag, false); });
  if (after_update && state.exe) {
    update::write_start_signal(*state.exe);
  }
  const common::UpdateProgress progress = update_status_snapshot(state);
  const std::filesystem::path install_dir = current_install_dir(state);

  json::Writer writer;
  writer.begin_object().key("update");
  common::serialize_progress(progress, writer);
  writer.key("installDir").string(display_path(install_dir));
  writer.key("version").string(common::kLauncherVersion);
  writer.key("insecure").boolean(is_insecure(state));
  writer.end_object();
  return writer.take();
}

common::CommandResult<void> update(Application& app, LauncherState& state, bool full) {
  if (!state.client) {
    return fail(state.client.error());
  }
  net::HttpClient client = *state.client;
  // Running is tested and set in one lock hold, so two update calls at once start only one task;
  // the progress goes back to the default record in the same hold. A call made while an update
  // runs succeeds without starting anything.
  const bool started = state.update.with([](UpdateStatus& status) {
    if (status.running) {
      return false;
    }
    status.running = true;
    status.progress = common::UpdateProgress{};
    return true;
  });
  if (!started) {
    return {};
  }
  update::UpdateContext context =
      update::UpdateContext::make(std::move(client), state.game, state.site, current_install_dir(state));
  context.exe = state.exe;
  // The pool grows on demand, so the task keeps its worker for its whole run without starving the
  // commands.
  start_update(app, std::move(context), full);
  return {};
}

common::CommandResult<void> open_link(Application& app, const LauncherState& state, LinkTarget link) {
  std::string address;
  switch (link) {
    case LinkTarget::Discord:
      address = common::kCommunityInvite;
      break;
    case LinkTarget::Signup:
      address = state.site + "/compte.html#inscription";
      break;
    case LinkTarget::Account:
      address = state.site + "/compte.html";
      break;
    case LinkTarget::Launcher: {
      const common::UpdateProgress progress = update_status_snapshot(state);
      // When the update record carries launcher details, their download address is opened;
      // otherwise the site is.
      address = progress.launcher ? progress.launcher->download : state.site;
      break;
    }
  }
  return app.open_address(address);
}

common::CommandResult<void> open_install_dir(Application& app, const LauncherState& state) {
  const std::filesystem::path folder = current_install_dir(state);
  std::error_code error;
  // An empty folder is not created and leaves `error` clear, so it goes straight to open_folder.
  if (!folder.empty()) {
    std::filesystem::create_directories(folder, error);
  }
  if (error) {
    return fail(common::CommandError::install_dir(error.message()));
  }
  return app.open_folder(folder);
}

}  // namespace velmora::core
