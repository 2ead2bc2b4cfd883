/*
 * Fills a buffer with bytes from getrandom.
 */
#include "platform/random.h"

#include <sys/random.h>

#include "platform/linux/posix_io.h"

namespace velmora::platform {

Result<void, std::error_code> fill_random(std::span<std::byte> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may return fewer bytes than asked, so the loop resumes at `filled` until the whole
    // span is written.
    const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fail(last_error());
    }
    filled += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace velmora::platform
