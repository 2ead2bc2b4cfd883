// The update task's progress callback: stores each record, then relays it to the page.
#pragma once

#include "common/update_progress.h"
#include "core/application.h"

namespace velmora::core {

// Stores a copy as the last progress, then emits event "maj"; an emit failure (the headless
// shell's output has gone) is only logged. Called from the update task's thread.
void report_progress(Application& app, const common::UpdateProgress& progress);

// The same for the last record of a run that ends here ("ready" or "failed"): the running mark is
// cleared in the same hold of the lock that stores it, before the event leaves, so an `update` sent
// once the page has seen the record starts a new run.
void report_final_progress(Application& app, const common::UpdateProgress& progress);

}  // namespace velmora::core
