/*
 * Sets core-dump and signal behaviour for the launcher's own process.
 */
#include "platform/process_settings.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include "platform/linux/posix_io.h"

namespace velmora::platform {

Result<void, std::error_code> refuse_core_dumps() {
  const rlimit none{0, 0};
  // If setrlimit fails, prctl is not called and the error reported is setrlimit's errno.
  if (::setrlimit(RLIMIT_CORE, &none) != 0 || ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
    return fail(last_error());
  }
  return {};
}

void ignore_broken_pipes() {
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace velmora::platform
