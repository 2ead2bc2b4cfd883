// The six commands that run as tasks on the worker pool.
#pragma once

#include "core/application.h"

namespace velmora::launcher {

// Runs one of connect, restore, disconnect, play, choose_install_dir and news on the calling
// worker and answers through the invocation's channel.
void run_task_command(Application& app, Invocation invocation);

}  // namespace velmora::launcher
