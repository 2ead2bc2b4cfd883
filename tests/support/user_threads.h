// What RLIMIT_NPROC counts for a user: the threads of every process whose real user it is. Tests
// that lower the limit to this count leave that user no further thread.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace velmora::testing {

[[nodiscard]] std::size_t threads_of_user(uid_t uid);

}  // namespace velmora::testing
