// Start-up and shut-down: the order in which logging, the configuration, the HTTPS client and the
// window shell come up; the setup step that builds LauncherState; the exit step.
//
// Everything here runs on the main thread, which also runs the shell's event loop.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/application.h"
#include "core/base_addresses.h"
#include "net/http.h"
#include "shell/app_context.h"

namespace velmora::launcher {

// What run() gathers before the event loop and the setup step moves into LauncherState.
struct StartupValues {
  CommandResult<BaseAddresses> addresses;
  CommandResult<net::HttpClient> client;
  std::optional<std::filesystem::path> exe;
  bool after_update = false;
};

// The hooks a shell is built with.
struct ShellHooks {
  // Runs once when the event loop starts, before any command is served. An error ends the program
  // at once (its text on standard error, exit status 1).
  std::function<Result<void, std::string>(Application&)> setup;
  // Returns false for a name it does not know; the shell then answers with its own error.
  std::function<bool(Application&, Invocation)> dispatch;
  // Runs once when the event loop ends.
  std::function<void(Application&)> on_exit;
};

// A window shell: runs the event loop and returns the process's exit status.
class Shell : public Application {
 public:
  [[nodiscard]] virtual int run() = 0;
};

using ShellFactory =
    std::function<Result<std::unique_ptr<Shell>, std::string>(const shell::AppContext&, ShellHooks hooks)>;

// The whole start-up; returns the exit status for main().
[[nodiscard]] int run(int argc, char** argv, const ShellFactory& make_shell);

// The setup step.
[[nodiscard]] Result<void, std::string> setup(Application& app, StartupValues values);

// The exit step: signs a held session out (about 3 s at most).
void on_exit(Application& app);

// True when one argument, the program's name included, is exactly "--apres-maj".
[[nodiscard]] bool has_after_update_flag(int argc, char** argv);

// Deletes <exe>.ancien and <exe>.demarre, ignoring every error.
void delete_update_leftovers(const std::filesystem::path& exe);

// The dispatcher every shell is built with.
bool dispatch_command(Application& app, Invocation invocation);

}  // namespace velmora::launcher
