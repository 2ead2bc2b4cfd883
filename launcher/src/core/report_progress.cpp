#include "core/report_progress.h"

#include "core/launcher_state.h"
#include "velmora/base/log.h"

namespace velmora::core {
namespace {

constexpr std::string_view kLogTarget = "launcher_lib";

}  // namespace

void report_progress(Application& app, const common::UpdateProgress& progress) {
  LauncherState* state = app.state();
  if (state == nullptr) {
    return;
  }
  common::UpdateProgress copy = progress;
  state->update.with([&copy](UpdateStatus& status) { std::swap(status.progress, copy); });
  // The previous record (now in `copy`) is freed outside the lock.
  if (auto sent = app.emit("maj", common::progress_json(progress)); !sent) {
    log::warn(kLogTarget, "progression non transmise à la fenêtre", {{"error", sent.error()}});
  }
}

}  // namespace velmora::core
