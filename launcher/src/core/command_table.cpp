/*
 * Maps each command name the page can call to a handler that reads its arguments, runs the command
 * against the launcher state and sends exactly one Reply. Immediate commands run on the
 * dispatching thread. Task commands run on a spawned task, and the Invocation is shared with that
 * task. Every handler goes through run_command, which first checks that setup has registered the
 * state.
 */
#include "core/command_table.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "core/account_commands.h"
#include "core/arguments.h"
#include "core/immediate_commands.h"
#include "core/install_dir_command.h"
#include "core/launcher_state.h"
#include "core/link_target.h"
#include "core/news_command.h"
#include "core/play_command.h"
#include "velmora/base/runtime.h"
#include "velmora/json/secret_json.h"

namespace velmora::core {

namespace {

// A JSON result goes back as text, and an error as the CommandError itself.
void answer(const ReplySender& reply, common::CommandResult<std::string> result) {
  if (result) {
    reply(std::move(*result));
  } else {
    reply(std::move(result.error()));
  }
}

// A successful command with no value answers the JSON literal null.
void answer(const ReplySender& reply, common::CommandResult<void> result) {
  if (result) {
    reply(std::string("null"));
  } else {
    reply(std::move(result.error()));
  }
}

// overview already produces a Reply, so it is sent as is.
void run_overview(Application&, LauncherState& state, Invocation& invocation) {
  invocation.reply(overview(state));
}

void run_update(Application& app, LauncherState& state, Invocation& invocation) {
  auto full = bool_argument(invocation.args, invocation.command, "full");
  if (!full) {
    invocation.reply(full.error());
    return;
  }
  answer(invocation.reply, update(app, state, *full));
}

void run_open_link(Application& app, LauncherState& state, Invocation& invocation) {
  const std::string_view name = invocation.command;
  auto value = argument(invocation.args, name, "link");
  if (!value) {
    invocation.reply(value.error());
    return;
  }
  // Any value other than the four accepted links, including a non-string, gets the same error
  // listing them.
  const auto link = read_link_target(**value);
  if (!link) {
    invocation.reply(invalid_argument(name, "link", "discord, signup, account ou launcher"));
    return;
  }
  answer(invocation.reply, open_link(app, state, *link));
}

void run_open_install_dir(Application& app, LauncherState& state, Invocation& invocation) {
  answer(invocation.reply, open_install_dir(app, state));
}

void run_connect(Application&, LauncherState& state, Invocation& invocation) {
  // The page's copy of the password goes on every path, a refused argument included.
  const json::WipedOnExit wipe_arguments(invocation.args);
  const std::string_view name = invocation.command;
  auto username = text_argument(invocation.args, name, "username");
  if (!username) {
    invocation.reply(username.error());
    return;
  }
  auto password = argument(invocation.args, name, "password");
  if (!password) {
    invocation.reply(password.error());
    return;
  }
  // The password is checked by hand rather than with text_argument, which would return an ordinary
  // string copy of it.
  if ((*password)->type() != json::Value::Type::String) {
    invocation.reply(invalid_argument(name, "password", "un texte"));
    return;
  }
  auto remember = bool_argument(invocation.args, name, "remember");
  if (!remember) {
    invocation.reply(remember.error());
    return;
  }
  // The password moves into wiped memory, and the page's strings are cleared before the network
  // requests begin.
  SecretText secret((*password)->string());
  json::wipe_strings(invocation.args);
  answer(invocation.reply, connect(state, *username, std::move(secret), *remember));
}

void run_restore(Application&, LauncherState& state, Invocation& invocation) {
  answer(invocation.reply, restore(state));
}

void run_disconnect(Application&, LauncherState& state, Invocation& invocation) {
  answer(invocation.reply, disconnect(state));
}

void run_play(Application&, LauncherState& state, Invocation& invocation) {
  answer(invocation.reply, play(state));
}

void run_news(Application&, LauncherState& state, Invocation& invocation) {
  answer(invocation.reply, news(state));
}

void run_choose_install_dir(Application& app, LauncherState& state, Invocation& invocation) {
  // The reply is copied into the callback because the picker answers later, possibly on another
  // thread.
  choose_install_dir(app, state, [reply = invocation.reply](common::CommandResult<std::string> result) {
    answer(reply, std::move(result));
  });
}

// Immediate entries must not block the dispatching thread. connect, restore, disconnect, play,
// news and choose_install_dir wait on the network, the credential store or the player, so they are
// tasks.
constexpr std::array kCommands = {
    Command{"overview", CommandKind::Immediate, run_overview},
    Command{"update", CommandKind::Immediate, run_update},
    Command{"open_link", CommandKind::Immediate, run_open_link},
    Command{"open_install_dir", CommandKind::Immediate, run_open_install_dir},
    Command{"connect", CommandKind::Task, run_connect},
    Command{"restore", CommandKind::Task, run_restore},
    Command{"disconnect", CommandKind::Task, run_disconnect},
    Command{"play", CommandKind::Task, run_play},
    Command{"choose_install_dir", CommandKind::Task, run_choose_install_dir},
    Command{"news", CommandKind::Task, run_news},
};

// A command that arrives before setup ends is refused, and its arguments are wiped since they may
// hold a password.
void run_command(Application& app, const Command& command, Invocation& invocation) {
  LauncherState* state = app.state();
  if (state == nullptr) {
    json::wipe_strings(invocation.args);
    invocation.reply(ShellError{"l'état du lanceur n'est pas encore prêt"});
    return;
  }
  command.run(app, *state, invocation);
}

}  // namespace

std::span<const Command> command_table() {
  return kCommands;
}

const Command* find_command(std::string_view name) {
  const auto found =
      std::find_if(kCommands.begin(), kCommands.end(), [name](const Command& c) { return c.name == name; });
  return found == kCommands.end() ? nullptr : &*found;
}

// Returns false only for an unknown name, so the shell can answer with its own error. A known
// command always gets exactly one reply from here or from its task.
bool dispatch_command(Application& app, Invocation invocation) {
  const Command* command = find_command(invocation.command);
  if (command == nullptr) {
    return false;
  }
  if (command->kind == CommandKind::Task) {
    // Held by the task and, should it never start, by the refusal below.
    auto pending = std::make_shared<Invocation>(std::move(invocation));
    if (auto started = runtime::spawn([&app, command, pending] { run_command(app, *command, *pending); });
        !started) {
      // The task never ran, so its argument strings are wiped here before the spawn error is sent
      // as the reply.
      json::wipe_strings(pending->args);
      pending->reply(ShellError{std::move(started.error())});
    }
  } else {
    run_command(app, *command, invocation);
  }
  return true;
}

}  // namespace velmora::core
