// The one table of the commands the page may call: each command's name, whether it is answered at
// once or runs as a task on the worker pool, and its handler, which reads its own arguments. The
// dispatcher, the shells' unknown-command error and the window's permission list all come from it.
#pragma once

#include <span>
#include <string_view>

#include "core/application.h"

namespace velmora::core {

enum class CommandKind {
  Immediate,  // answered on the thread that delivers page calls; must not block
  Task,       // runs on a worker and may block on the network, the disk or the credential store
};

// Reads the invocation's arguments, runs the command and answers through the invocation's channel
// exactly once. A missing or ill-typed argument is answered with the shell's own error.
using CommandHandler = void (*)(Application& app, LauncherState& state, Invocation& invocation);

struct Command {
  std::string_view name;
  CommandKind kind;
  CommandHandler run;
};

// Every command, in a fixed order.
[[nodiscard]] std::span<const Command> command_table();

// The row for `name`; null for a name the table does not hold.
[[nodiscard]] const Command* find_command(std::string_view name);

// The dispatcher every shell is built with: false for a name the table does not hold (the shell
// then answers with its own error); otherwise the command runs and answers through the channel.
bool dispatch_command(Application& app, Invocation invocation);

}  // namespace velmora::core
