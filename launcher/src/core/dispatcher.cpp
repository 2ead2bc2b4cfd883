/*
 * Routes each page call by its command name. Six names go to a worker task that reads its own
 * arguments, four are answered on the calling thread, and any other name returns false. The
 * immediate commands need the launcher state and get a shell error until it exists. The arguments
 * of update and open_link are checked here, before the command runs.
 */
#include <array>
#include <string_view>

#include "core/arguments.h"
#include "core/immediate_commands.h"
#include "core/launcher_state.h"
#include "core/startup.h"
#include "core/task_commands.h"
#include "velmora/base/runtime.h"

namespace velmora::launcher {

namespace {

// Turns a result that has no value into the reply: success is sent as the JSON text null, failure
// as its command error.
void answer(const ReplySender& reply, CommandResult<void> result) {
  if (result) {
    reply(std::string("null"));
  } else {
    reply(std::move(result.error()));
  }
}

// The task commands: run on a worker, read their own arguments, answer through the channel.
constexpr std::array<std::string_view, 6> kTaskCommands = {
    "connect", "restore", "disconnect", "play", "choose_install_dir", "news"};

}  // namespace

bool dispatch_command(Application& app, Invocation invocation) {
  const std::string& name = invocation.command;
  for (const auto task : kTaskCommands) {
    if (name == task) {
      // The invocation moves into the task, which answers through its own channel after this call
      // has returned. The application is captured by reference, so it must outlive the task.
      runtime::spawn([&app, invocation = std::move(invocation)]() mutable {
        run_task_command(app, std::move(invocation));
      });
      return true;
    }
  }
  const bool immediate =
      name == "overview" || name == "update" || name == "open_link" || name == "open_install_dir";
  if (!immediate) {
    return false;
  }
  LauncherState* state = app.state();
  if (state == nullptr) {
    invocation.reply(ShellError{"l'état du lanceur n'est pas encore prêt"});
    return true;
  }
  if (name == "overview") {
    invocation.reply(overview(*state));
  } else if (name == "update") {
    auto full = bool_argument(invocation.args, name, "full");
    if (!full) {
      invocation.reply(full.error());
      return true;
    }
    answer(invocation.reply, update(app, *state, *full));
  } else if (name == "open_link") {
    auto value = argument(invocation.args, name, "link");
    if (!value) {
      invocation.reply(value.error());
      return true;
    }
    // The name may come as a string or as a one-member object with a null value. Anything else is
    // refused with a message naming the four accepted names.
    const auto link = read_link_target(**value);
    if (!link) {
      invocation.reply(invalid_argument(name, "link", "discord, signup, account ou launcher"));
      return true;
    }
    answer(invocation.reply, open_link(app, *state, *link));
  } else {
    answer(invocation.reply, open_install_dir(app, *state));
  }
  return true;
}

}  // namespace velmora::launcher
