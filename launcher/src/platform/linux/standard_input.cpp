/*
 * Waits on standard input together with an eventfd that wake() signals, and reads standard input
 * directly.
 */
#include "platform/standard_input.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace velmora::platform {

StandardInput::StandardInput() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StandardInput::Wait StandardInput::wait() const {
  for (;;) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Wait::Failed;
    }
    // The eventfd counter is never read, so it stays readable and every later wait returns Woken,
    // even when input is also ready. With no eventfd, poll ignores the negative descriptor.
    return fds[1].revents != 0 ? Wait::Woken : Wait::Readable;
  }
}

std::size_t StandardInput::read(std::span<char> buffer) const {
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
}

void StandardInput::wake() const noexcept {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
}

}  // namespace velmora::platform
