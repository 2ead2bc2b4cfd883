// Threads with a chosen stack size, for work that needs more stack than a default thread has.
#pragma once

#include <cstddef>
#include <functional>

namespace velmora::platform {

// Runs `job` on a new thread with a stack of `stack_bytes` and waits for it to end. False when the
// thread could not be created (the job has not run).
[[nodiscard]] bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& job);

// Makes writes to a reader that has gone away fail with EPIPE instead of killing the process.
void ignore_broken_pipes();

}  // namespace velmora::platform
