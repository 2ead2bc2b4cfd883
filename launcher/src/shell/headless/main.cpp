// velmora-headless: the launcher with the headless shell in place of the window.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/startup.h"
#include "core/update_task.h"
#include "platform/paths.h"
#include "shell/headless/headless_shell.h"
#include "velmora/base/log.h"

int main(int argc, char** argv) {
  using namespace velmora;
  // Standard output carries the protocol alone.
  log::set_sink([](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  });
  // Lets tests shorten the wait for a new launcher's start signal.
  if (const auto wait = platform::environment("VELMORA_HEADLESS_RELAUNCH_WAIT_MS"); wait && !wait->empty()) {
    core::update_task_options().relaunch.wait_limit =
        std::chrono::milliseconds(std::strtoll(wait->c_str(), nullptr, 10));
  }
  // Never a single instance.
  const core::ShellStart start{
      .presented_elsewhere = {},
      .make_shell =
          [](const core::AppContext& context, core::ShellHooks hooks) {
            return Result<std::unique_ptr<core::Shell>, std::string>(
                std::make_unique<shell::headless::HeadlessShell>(context.identifier, std::move(hooks)));
          },
  };
  const int status = core::run(argc, argv, start);
  std::fflush(stdout);
  std::fflush(stderr);
  // Tasks still waiting on the network must not hold the exit back.
  std::_Exit(status);
}
