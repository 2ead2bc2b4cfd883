/*
 * Stores each update progress record in the shared launcher state and emits it to the page as
 * event "maj". Both public calls share one helper that differs only in whether it also clears the
 * running mark.
 */
#include "core/report_progress.h"

#include "core/launcher_state.h"
#include "velmora/base/log.h"

namespace velmora::core {
namespace {

constexpr std::string_view kLogTarget = "launcher_lib";

enum class RunEnds : bool { No, Yes };

void store_and_emit(Application& app, const common::UpdateProgress& progress, RunEnds ends) {
  LauncherState* state = app.state();
  // Before setup has built the state there is nowhere to store the record, so it is dropped
  // without an event.
  if (state == nullptr) {
    return;
  }
  common::UpdateProgress copy = progress;
  state->update.with([&copy, ends](UpdateStatus& status) {
    std::swap(status.progress, copy);
    if (ends == RunEnds::Yes) {
      status.running = false;
    }
  });
  // The previous record (now in `copy`) is freed outside the lock.
  if (auto sent = app.emit("maj", common::progress_json(progress)); !sent) {
    log::warn(kLogTarget, "progression non transmise à la fenêtre", {{"error", sent.error()}});
  }
}

}  // namespace

void report_progress(Application& app, const common::UpdateProgress& progress) {
  store_and_emit(app, progress, RunEnds::No);
}

void report_final_progress(Application& app, const common::UpdateProgress& progress) {
  store_and_emit(app, progress, RunEnds::Yes);
}

}  // namespace velmora::core
