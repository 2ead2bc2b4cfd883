#include "core/startup.h"

#include <cstdio>
#include <cstring>

#include "common/build_info.h"
#include "core/account_commands.h"
#include "core/command_table.h"
#include "core/launcher_state.h"
#include "core/settings_file.h"
#include "platform/paths.h"
#include "platform/process_settings.h"
#include "platform/stack_thread.h"
#include "update/relaunch.h"
#include "velmora/base/log.h"

namespace velmora::core {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "launcher_lib";

constexpr std::size_t kAppContextStack = 8 * 1024 * 1024;

// Worker tasks hold the Application, and the LauncherState it owns, by reference, and some may
// still run when the event loop has returned: an update downloading, a request waiting on the
// network, the exit step's sign-out racing a command. The shell run() builds is therefore never
// destroyed; it stays here until the process ends.
std::unique_ptr<Shell>& kept_shell() {
  static std::unique_ptr<Shell>& shell = *new std::unique_ptr<Shell>();
  return shell;
}

}  // namespace

bool has_after_update_flag(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    if (argv[i] != nullptr && std::strcmp(argv[i], "--apres-maj") == 0) {
      return true;
    }
  }
  return false;
}

int run(int argc, char** argv, const ShellStart& start) {
  // A page, pipe or child that goes away must not kill the launcher.
  platform::ignore_broken_pipes();
  log::install(log::options_from_environment());
  if (auto refused = platform::refuse_core_dumps(); !refused) {
    log::warn(kLogTarget, "vidage mémoire non désactivé", {{"error", refused.error().message()}});
  }
  // Before any other step: a start that only presents the open window must not touch what that
  // window's launcher relies on, such as the side files of a hand-over in progress.
  if (start.presented_elsewhere && start.presented_elsewhere(common::kAppId)) {
    return 0;
  }

  StartupValues values{read_base_addresses(), net::build_http_client(), std::nullopt, false};

  if (auto exe = platform::current_executable()) {
    values.exe = std::move(*exe);
  } else {
    log::warn(kLogTarget, "exécutable du lanceur introuvable", {{"error", exe.error()}});
  }
  values.after_update = has_after_update_flag(argc, argv);
  if (!values.after_update && values.exe) {
    update::delete_update_leftovers(*values.exe);
  }

  ShellHooks hooks{
      [values = std::make_shared<StartupValues>(std::move(values))](Application& app) mutable {
        return setup(app, std::move(*values));
      },
      dispatch_command,
      on_exit,
  };

  std::optional<core::AppContext> context;
  if (auto builder =
          platform::StackThread::start(kAppContextStack, [&context] { context = core::app_context(); })) {
    builder->join();
  }
  if (!context) {
    std::fputs("le contexte de l'application n'a pas pu être construit\n", stderr);
    return 1;
  }

  auto shell = start.make_shell(*context, std::move(hooks));
  if (!shell) {
    log::warn(kLogTarget, "fenêtre du lanceur impossible à ouvrir", {{"error", shell.error()}});
    // A shell that cannot be built is a failure, for the desktop and for a predecessor waiting on a
    // hand-over alike.
    return 1;
  }
  Shell& running = *(kept_shell() = std::move(*shell));
  return running.run();
}

Result<void, std::string> setup(Application& app, StartupValues values) {
  auto folder = app.settings_folder();
  if (!folder) {
    return fail(folder.error());
  }
  if (!values.addresses) {
    return fail(values.addresses.error().message());
  }
  const Settings settings = read_settings(*folder);
  fs::path install_dir = resolve_install_dir(settings);
  auto& addresses = *values.addresses;
  app.manage(std::make_unique<LauncherState>(
      std::move(values.client), std::move(addresses.site), std::move(addresses.api),
      std::move(addresses.game), std::move(values.exe), std::move(install_dir), values.after_update));
  return {};
}

void on_exit(Application& app) {
  if (LauncherState* state = app.state()) {
    exit_logout(*state);
  }
}

}  // namespace velmora::core
