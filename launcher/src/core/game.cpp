/*
 * Starts the client as a detached child. It finds the executable and makes it runnable, then
 * spawns it with piped input and discarded output. It sends the ticket over the pipe and leaves
 * the child to a background reaper.
 */
#include "core/game.h"

#include <system_error>

#include "core/display_path.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "velmora/base/log.h"

namespace velmora::core {

namespace {

constexpr std::string_view kLogTarget = "launcher_lib::game";

}  // namespace

common::CommandResult<void> launch_game(const std::filesystem::path& install_dir, const SecretText& ticket) {
  std::filesystem::path executable = install_dir / "client.exe";
  // An empty VELMORA_CLIENT counts as unset, so the install folder's client.exe is used.
  if (const auto chosen = platform::environment("VELMORA_CLIENT"); chosen && !chosen->empty()) {
    executable = *chosen;
  }
  std::error_code not_found;
  // An error from the check, such as an unreadable folder, is reported the same way as a missing
  // file.
  if (!std::filesystem::is_regular_file(executable, not_found)) {
    return fail(
        common::CommandError::launch(display_path(executable) + " est introuvable : vérifiez les fichiers"));
  }
  // Downloaded files carry no execute permission here; the mode change keeps the modification
  // time, so the install state stays valid.
  if (auto executable_now = platform::make_owner_executable(executable); !executable_now) {
    return fail(common::CommandError::launch(executable_now.error().message()));
  }
  platform::SpawnOptions options;
  options.program = executable;
  options.arguments = {"--lanceur"};
  // A bare file name taken from the environment has no parent, so the working folder is then left
  // unset.
  if (executable.has_parent_path()) {
    options.working_folder = executable.parent_path();
  }
  options.input = platform::Stream::Pipe;
  options.output = platform::Stream::Null;
  auto child = platform::spawn(options);
  if (!child) {
    return fail(common::CommandError::launch(child.error().message()));
  }
  {
    // When this block ends, `input` goes out of scope and closes the pipe, so the client sees end
    // of input after the one line. The ticket line is built as secret text.
    UniqueFd input = child->take_input();
    SecretText line = ticket;
    line.push_back('\n');
    if (!platform::write_all(input, line.view())) {
      child->kill();
      return fail(common::CommandError::launch("le ticket n'a pas pu être transmis au jeu"));
    }
  }
  log::info(kLogTarget, "jeu lancé", {{"pid", static_cast<std::uint32_t>(child->pid())}});
  child->reap_in_background();
  return {};
}

}  // namespace velmora::core
