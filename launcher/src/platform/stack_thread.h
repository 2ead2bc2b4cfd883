// A joinable thread with a chosen stack size (the scan's workers use 2 MiB, the application
// context's builder 8 MiB), which std::jthread cannot set.
//
// The object owns the thread and joins it when it goes (or at join()). Move-only; start, join and
// destroy it from one thread. The body must not throw: an escaping exception ends the process.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <system_error>

#include "velmora/base/result.h"

namespace velmora::platform {

class StackThread {
 public:
  // Fails with the system's error when the thread cannot be created; the body has then not run.
  [[nodiscard]] static Result<StackThread, std::error_code> start(std::size_t stack_bytes,
                                                                  std::function<void()> body);
  StackThread(StackThread&& other) noexcept;
  StackThread& operator=(StackThread&& other) noexcept;
  StackThread(const StackThread&) = delete;
  StackThread& operator=(const StackThread&) = delete;
  ~StackThread();

  // Waits for the body to end; nothing to do once joined.
  void join();

 private:
  struct Running;
  explicit StackThread(std::unique_ptr<Running> running);
  std::unique_ptr<Running> running_;
};

}  // namespace velmora::platform
