// The contract between the launcher and its shells. Application is what the launcher asks of its
// window shell: the managed state, events to the page, the settings folder, opening addresses and
// folders, the folder picker and the request to end the program. Shell adds the event loop, and a
// ShellFactory builds one from the application context and the hooks it calls; ShellStart is how
// the start-up meets a shell, first asking whether the window is already open elsewhere. The GTK
// window and the headless shell each implement it; shells depend on core/, never the reverse.
//
// Every Application method may be called from any thread; an implementation marshals to its own
// thread where it must.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/command_error.h"
#include "core/app_context.h"
#include "velmora/base/result.h"
#include "velmora/json/json.h"

namespace velmora::core {

struct LauncherState;

// What a command answers: its JSON value, a CommandError, or the shell's own error text (unknown
// command, missing or ill-typed argument, a task that could not be started).
struct ShellError {
  std::string text;
};
using Reply = std::variant<std::string /* JSON text */, common::CommandError, ShellError>;

// A one-shot reply channel: exactly one Reply goes through it.
using ReplySender = std::function<void(Reply)>;

// The answer of the folder picker: the folder chosen, or nullopt.
using FolderPicked = std::function<void(std::optional<std::filesystem::path>)>;

// One call from the page.
struct Invocation {
  std::string command;
  json::Value args;  // the argument object (null when the page sent none)
  ReplySender reply;
};

class Application {
 public:
  virtual ~Application() = default;

  // The state registered by the setup step; null before it.
  [[nodiscard]] virtual LauncherState* state() = 0;
  virtual void manage(std::unique_ptr<LauncherState> state) = 0;

  // The application's per-user data folder (where the settings file lives).
  [[nodiscard]] virtual Result<std::filesystem::path, std::string> settings_folder() = 0;

  // Sends an event with a JSON payload to every page. Fails when it cannot be sent at all (the
  // headless shell's output has gone); the window delivers later, on its own thread, so it never
  // fails here, and a page that is gone or still loading misses the event (overview makes up for it).
  [[nodiscard]] virtual Result<void, std::string> emit(std::string_view event, std::string payload_json) = 0;

  // Opens an address, or a folder, with the desktop's default handler; never waits for it.
  [[nodiscard]] virtual common::CommandResult<void> open_address(const std::string& address) = 0;
  [[nodiscard]] virtual common::CommandResult<void> open_folder(const std::filesystem::path& folder) = 0;

  // Shows the folder picker and returns without waiting for the player. `picked` is called once,
  // on any thread, with the folder chosen, or nullopt when the player cancelled, when the picker
  // cannot be shown, and at once when another picker is still open (one at a time); it must not
  // block.
  virtual void pick_folder(FolderPicked picked) = 0;

  // Ends the event loop; the exit step runs and the process ends with `code`.
  virtual void request_exit(int code) = 0;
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
    std::function<Result<std::unique_ptr<Shell>, std::string>(const core::AppContext&, ShellHooks hooks)>;

struct ShellStart {
  // Asked once, on the main thread, before the start-up sets anything up (only logging is in place),
  // with the application identifier: true when the program's window is open in another process of
  // the user's session and has been asked to present itself. This start then ends with 0 and does
  // nothing else: no setup step, no update, no file touched. Empty for a shell that is never a
  // single instance.
  std::function<bool(std::string_view identifier)> presented_elsewhere;
  // Builds the shell, on the main thread, once the application context is built.
  ShellFactory make_shell;
};

}  // namespace velmora::core
