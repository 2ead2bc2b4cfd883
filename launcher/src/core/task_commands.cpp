/*
 * Dispatches the worker-pool commands by name to their handlers and turns each result into a
 * reply: a value's JSON text, "null" for a command without a value, or the command's error.
 * connect gets its own argument checks so that the password held in the arguments is wiped on
 * every return.
 */
#include "core/task_commands.h"

#include <fmt/format.h>

#include "core/account_commands.h"
#include "core/arguments.h"
#include "core/launcher_state.h"
#include "core/news_command.h"
#include "core/play_command.h"
#include "core/secret_json.h"

namespace velmora::launcher {

namespace {

void answer(const ReplySender& reply, CommandResult<std::string> result) {
  if (result) {
    reply(std::move(*result));
  } else {
    reply(std::move(result.error()));
  }
}

void answer(const ReplySender& reply, CommandResult<void> result) {
  if (result) {
    reply(std::string("null"));
  } else {
    reply(std::move(result.error()));
  }
}

void run_connect(LauncherState& state, Invocation& invocation) {
  // The page's copy of the password goes on every path, a refused argument included.
  struct WipeArguments {
    json::Value& args;
    ~WipeArguments() { wipe_strings(args); }
  } const wipe_arguments{invocation.args};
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
  if ((*password)->type() != json::Value::Type::String) {
    invocation.reply(invalid_argument(name, "password", "un texte"));
    return;
  }
  auto remember = bool_argument(invocation.args, name, "remember");
  if (!remember) {
    invocation.reply(remember.error());
    return;
  }
  // The password is copied into a SecretText and the arguments are wiped at once, before connect
  // runs; the guard wipes them again on return.
  SecretText secret((*password)->string());
  wipe_strings(invocation.args);
  answer(invocation.reply, connect(state, *username, std::move(secret), *remember));
}

}  // namespace

void run_task_command(Application& app, Invocation invocation) {
  LauncherState* state = app.state();
  if (state == nullptr) {
    // The arguments are wiped here too, since no handler will run to wipe a connect call's
    // password.
    wipe_strings(invocation.args);
    invocation.reply(ShellError{"l'état du lanceur n'est pas encore prêt"});
    return;
  }
  const std::string& name = invocation.command;
  if (name == "connect") {
    run_connect(*state, invocation);
  } else if (name == "restore") {
    answer(invocation.reply, restore(*state));
  } else if (name == "disconnect") {
    answer(invocation.reply, disconnect(*state));
  } else if (name == "play") {
    answer(invocation.reply, play(*state));
  } else if (name == "news") {
    answer(invocation.reply, news(*state));
  } else {
    // Changing the install folder from the page is not part of this build.
    invocation.reply(ShellError{fmt::format("commande {} : indisponible dans cette version", name)});
  }
}

}  // namespace velmora::launcher
