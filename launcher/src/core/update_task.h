// The update task started by the `update` command: drives one engine run, relays its progress
// four times a second, reports the final phase and hands over to a newly downloaded launcher.
#pragma once

#include <chrono>

#include "core/application.h"
#include "update/relaunch.h"
#include "update/update_context.h"

namespace velmora::core {

struct UpdateTaskOptions {
  std::chrono::milliseconds tick{250};
  update::RelaunchOptions relaunch;
};

// The process-wide options (tests and the headless shell shorten the hand-over wait).
[[nodiscard]] UpdateTaskOptions& update_task_options();

// Runs on the calling worker until the update ends; clears the running mark with the final report,
// unless it handed over to a new launcher (the program is then asked to exit with status 0).
void run_update(Application& app, update::UpdateContext context, bool full);

// Starts run_update on the worker pool, the running mark set by the caller. A task that cannot be
// started ends the run at once: a final report "failed" with the reason, the mark cleared.
void start_update(Application& app, update::UpdateContext context, bool full);

}  // namespace velmora::core
