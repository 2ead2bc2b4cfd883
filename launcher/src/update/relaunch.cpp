#include "update/relaunch.h"

#include <fmt/format.h>

#include <system_error>
#include <thread>

#include "common/build_info.h"
#include "platform/file.h"
#include "platform/process.h"
#include "update/path_with_suffix.h"
#include "velmora/base/log.h"
#include "velmora/base/runtime.h"

namespace velmora::update {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kLogTarget = "launcher_lib::update::relaunch";
// The new launcher's start is the launcher's news, not the hand-over's.
constexpr std::string_view kLauncherLogTarget = "launcher_lib";

// Taken when the program is loaded: the process that started this one.
const pid_t kParentAtStart = platform::parent_process();

std::string exit_text(const platform::ExitStatus& status) {
  return status.signalled ? fmt::format("signal: {}", status.code)
                          : fmt::format("exit code: {}", status.code);
}

// Puts the old executable back over the new one.
void roll_back(const fs::path& old_exe, const fs::path& exe) {
  std::error_code error;
  fs::rename(old_exe, exe, error);
  if (error) {
    log::warn(kLogTarget, "ancien lanceur impossible à remettre en place", {{"error", error.message()}});
  }
}

// Starts the new launcher and waits for its signal; the error text when it does not come.
Result<void, std::string> start_and_wait(const fs::path& exe, const fs::path& signal,
                                         const RelaunchOptions& options) {
  platform::SpawnOptions spawn;
  spawn.program = exe;
  spawn.arguments = {"--apres-maj"};
  auto child = platform::spawn(spawn);
  if (!child) {
    return fail(child.error().message());
  }
  const auto deadline = runtime::Deadline::after(options.wait_limit);
  while (true) {
    std::error_code error;
    if (fs::exists(signal, error)) {
      // The new launcher runs on its own; a reaper collects it if it ends before this process.
      child->reap_in_background();
      return {};
    }
    auto ended = child->try_wait();
    if (!ended) {
      return fail(ended.error().message());
    }
    if (*ended) {
      return fail(fmt::format("le nouveau lanceur s'est arrêté ({})", exit_text(**ended)));
    }
    if (deadline.expired()) {
      child->kill_and_reap();
      return fail(std::string("le nouveau lanceur n'a pas démarré"));
    }
    runtime::sleep_for(options.poll);
  }
}

}  // namespace

Result<void, std::string> relaunch_launcher(const fs::path& exe, const RelaunchOptions& options) {
  const fs::path old_exe = path_with_suffix(exe, "ancien");
  const fs::path new_exe = path_with_suffix(exe, "nouveau");
  const fs::path signal = path_with_suffix(exe, "demarre");

  std::error_code error;
  if (!fs::remove(old_exe, error) && error && error != std::errc::no_such_file_or_directory) {
    return fail(error.message());
  }
  // A downloaded file carries no execute permission; the new launcher takes the running one's mode.
  const fs::file_status running = fs::status(exe, error);
  if (error) {
    return fail(error.message());
  }
  fs::permissions(new_exe, running.permissions(), fs::perm_options::replace, error);
  if (error) {
    return fail(error.message());
  }
  fs::rename(exe, old_exe, error);
  if (error) {
    return fail(error.message());
  }
  fs::rename(new_exe, exe, error);
  if (error) {
    std::error_code ignored;
    fs::rename(old_exe, exe, ignored);
    return fail(error.message());
  }
  std::error_code ignored;
  fs::remove(signal, ignored);

  auto started = start_and_wait(exe, signal, options);
  if (!started) {
    roll_back(old_exe, exe);
  }
  return started;
}

void write_start_signal(const fs::path& exe) {
  const fs::path signal = path_with_suffix(exe, "demarre");
  if (auto written = platform::write_whole_file(signal, ""); !written) {
    log::warn(kLogTarget, "signal de démarrage non écrit", {{"error", written.error().message()}});
  } else {
    std::thread(remove_old_launcher, path_with_suffix(exe, "ancien"), signal).detach();
  }
  log::info(kLauncherLogTarget, "lanceur mis à jour", {{"version", common::kLauncherVersion}});
}

void remove_old_launcher(const fs::path& old_exe, const fs::path& signal) {
  const auto deadline = runtime::Deadline::after(60s);
  // On this system a running executable can be deleted at once, so "released" means the old
  // process has ended: until then it may still be reading the signal or rolling back onto the
  // old file. It ended when this process is re-parented.
  while (platform::parent_process() == kParentAtStart && !deadline.expired()) {
    runtime::sleep_for(100ms);
  }
  while (true) {
    std::error_code error;
    if (fs::remove(old_exe, error) || !error || error == std::errc::no_such_file_or_directory) {
      break;
    }
    if (deadline.expired()) {
      log::warn(kLogTarget, "ancien lanceur non supprimé", {{"error", error.message()}});
      break;
    }
    runtime::sleep_for(100ms);
  }
  std::error_code ignored;
  fs::remove(signal, ignored);
}

void delete_update_leftovers(const fs::path& exe) {
  std::error_code ignored;
  fs::remove(path_with_suffix(exe, "ancien"), ignored);
  fs::remove(path_with_suffix(exe, "demarre"), ignored);
}

}  // namespace velmora::update
