// The update task's progress callback: stores each record, then relays it to the page.
#pragma once

#include "common/update_progress.h"
#include "core/application.h"

namespace velmora::core {

// Stores a copy as the last progress, then emits event "maj"; an emit failure (the headless
// shell's output has gone) is only logged. Called from the update task's thread.
void report_progress(Application& app, const common::UpdateProgress& progress);

}  // namespace velmora::core
