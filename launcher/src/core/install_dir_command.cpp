#include "core/install_dir_command.h"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "core/display_path.h"
#include "core/folder_names.h"
#include "core/relocate_install.h"
#include "core/settings_file.h"
#include "velmora/base/log.h"
#include "velmora/base/runtime.h"

namespace velmora::core {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "launcher_lib";
constexpr const char* kUpdateRunning = "attendez la fin de la mise à jour.";
constexpr const char* kInsideInstallation = "choisissez un dossier hors de l'installation actuelle.";

bool update_running(const LauncherState& state) {
  return state.update.with([](const UpdateStatus& status) { return status.running; });
}

// The update's running mark, held by the change from its second test until it has ended: `update`
// then starts nothing and `play` is refused, as while an update runs.
class RunningMark {
 public:
  // Sets the mark; nullopt when an update already holds it.
  static std::optional<RunningMark> take(LauncherState& state) {
    const bool taken =
        state.update.with([](UpdateStatus& status) { return !std::exchange(status.running, true); });
    if (!taken) {
      return std::nullopt;
    }
    return RunningMark(state);
  }
  RunningMark(RunningMark&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  RunningMark& operator=(RunningMark&&) = delete;
  ~RunningMark() {
    if (state_ != nullptr) {
      state_->update.with([](UpdateStatus& status) { status.running = false; });
    }
  }

  // The change is done: the stored progress goes back to the default record (no event for it)
  // and the mark is released, in one hold of the lock.
  void release_with_fresh_progress() {
    std::exchange(state_, nullptr)->update.with([](UpdateStatus& status) {
      status.progress = common::UpdateProgress{};
      status.running = false;
    });
  }

 private:
  explicit RunningMark(LauncherState& state) : state_(&state) {}
  LauncherState* state_;
};

bool move_on_blocking_pool(const fs::path& current, const fs::path& next) {
  // A move that could not even run on the pool moved nothing.
  return runtime::run_blocking([&] { return relocate_install(current, next); }).value_or(false);
}

// After a move whose settings could not be saved: the game goes back where the launcher and its
// settings still look for it.
void move_back(const fs::path& moved_to, const fs::path& back_to, const std::string& save_error) {
  const Result<void, std::error_code> back = runtime::run_blocking([&] {
                                               return undo_relocation(moved_to, back_to);
                                             }).value_or(fail(std::make_error_code(std::errc::io_error)));
  if (!back) {
    log::warn(kLogTarget, "réglages non enregistrés : le jeu reste dans le nouveau dossier",
              {{"error", fmt::format("{} ; retour impossible : {}", save_error, back.error().message())},
               {"dossier", display_path(moved_to)}});
  }
}

std::string change_json(const fs::path& install_dir, bool moved) {
  json::Writer writer;
  writer.begin_object().key("installDir").string(display_path(install_dir));
  writer.key("moved").boolean(moved).end_object();
  return writer.take();
}

// Once the picker has answered with a folder.
common::CommandResult<std::string> change_to(Application& app, LauncherState& state, const fs::path& picked) {
  // An update may have started while the picker was open.
  std::optional<RunningMark> mark = RunningMark::take(state);
  if (!mark) {
    return fail(common::CommandError::install_dir(kUpdateRunning));
  }
  const fs::path next = install_dir_in(picked);
  const fs::path current = current_install_dir(state);
  if (same_folder(next, current)) {
    return std::string("null");
  }
  if (lies_inside(next, current) || lies_inside(current, next)) {
    return fail(common::CommandError::install_dir(kInsideInstallation));
  }
  // Found before anything moves, so that a failure here leaves the game where it was.
  const auto settings_folder = app.settings_folder();
  if (!settings_folder) {
    return fail(common::CommandError::install_dir(settings_folder.error()));
  }
  // Held to the end of the change, a move back included; another launcher's update in the folder
  // refuses the change as this launcher's own does.
  const Result<MoveLock, std::string> move_lock =
      runtime::run_blocking([&] { return lock_for_move(current); });
  if (move_lock && move_lock->busy) {
    return fail(common::CommandError::install_dir(kUpdateRunning));
  }
  const bool moved = move_lock && move_lock->may_move && move_on_blocking_pool(current, next);
  if (auto saved = save_settings(Settings{next.native()}, *settings_folder); !saved) {
    const std::string error = saved.error().message();
    if (moved) {
      move_back(next, current, error);
    }
    return fail(common::CommandError::install_dir(error));
  }
  log::info(kLogTarget, "dossier d'installation changé", {{"dossier", display_path(next)}, {"moved", moved}});
  state.install_dir.set(next);
  mark->release_with_fresh_progress();
  return change_json(next, moved);
}

}  // namespace

void choose_install_dir(Application& app, LauncherState& state, InstallDirAnswer answer) {
  if (update_running(state)) {
    answer(fail(common::CommandError::install_dir(kUpdateRunning)));
    return;
  }
  app.pick_folder([&app, &state, answer = std::move(answer)](std::optional<fs::path> picked) mutable {
    if (!picked) {
      answer(std::string("null"));
      return;
    }
    // The picker may answer on the window's thread, which must not wait for the move.
    auto started = runtime::spawn(
        [&app, &state, answer, folder = std::move(*picked)] { answer(change_to(app, state, folder)); });
    if (!started) {
      answer(fail(common::CommandError::install_dir(std::move(started.error()))));
    }
  });
}

}  // namespace velmora::core
