// Start-up and shut-down: the order in which logging, the configuration, the HTTPS client and the
// window shell come up; the setup step that builds LauncherState; the exit step.
//
// Everything here runs on the main thread, which also runs the shell's event loop, except the
// building of the application context: it runs on a short-lived thread with an 8 MiB stack, so that
// the stack it may use does not depend on the limit the player's session gave the main thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/application.h"
#include "core/base_addresses.h"
#include "net/http.h"

namespace velmora::core {

// What run() gathers before the event loop and the setup step moves into LauncherState.
struct StartupValues {
  common::CommandResult<BaseAddresses> addresses;
  common::CommandResult<net::HttpClient> client;
  std::optional<std::filesystem::path> exe;
  bool after_update = false;
};

// The whole start-up; returns the exit status for main(). Call it once per process: the shell it
// builds, and the state that shell owns, are kept alive until the process ends, since tasks still
// running after the event loop may touch them.
[[nodiscard]] int run(int argc, char** argv, const ShellStart& start);

// The setup step.
[[nodiscard]] Result<void, std::string> setup(Application& app, StartupValues values);

// The exit step: signs a held session out unless it is remembered, within exit_logout's limit.
void on_exit(Application& app);

// True when one argument, the program's name included, is exactly "--apres-maj".
[[nodiscard]] bool has_after_update_flag(int argc, char** argv);

}  // namespace velmora::core
