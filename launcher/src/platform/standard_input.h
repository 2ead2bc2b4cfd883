// The process's standard input read as a stream of bytes, with a wait that another thread can cut
// short (the headless shell's exit request).
#pragma once

#include <cstddef>
#include <span>

#include "velmora/base/unique_fd.h"

namespace velmora::platform {

class StandardInput {
 public:
  // Without a wake-up descriptor (the system refused one) wake() does nothing.
  StandardInput();

  enum class Wait {
    Readable,  // input, or its end, can be read
    Woken,     // wake() was called
    Failed,
  };
  // Blocks until one of the two; an interrupted wait is resumed.
  [[nodiscard]] Wait wait() const;

  // The bytes read into `buffer`; 0 at the end of input or on an error. An interrupted read is
  // resumed.
  [[nodiscard]] std::size_t read(std::span<char> buffer) const;

  // Ends the current wait and every later one. Safe from any thread.
  void wake() const noexcept;

 private:
  UniqueFd wake_;
};

}  // namespace velmora::platform
