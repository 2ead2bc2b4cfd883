// Settings the launcher gives its own process at start-up, on the main thread, before any other
// thread exists.
#pragma once

#include <system_error>

#include "velmora/base/result.h"

namespace velmora::platform {

// The process writes no core dump and other processes of the same user may not trace it or read
// its memory: the typed password and the session token sit in memory that the launcher cannot wipe
// (the web view's copies of a page call). Children inherit the core limit of 0, not the rest.
[[nodiscard]] Result<void, std::error_code> refuse_core_dumps();

// Makes writes to a reader that has gone away fail with EPIPE instead of killing the process.
void ignore_broken_pipes();

}  // namespace velmora::platform
