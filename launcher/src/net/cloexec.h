// curl makes a few descriptors of its own (the multi handle's wake-up socket pair) without
// close-on-exec; these helpers mark them so that a child process never inherits them.
#pragma once

#include <sys/types.h>

#include <utility>
#include <vector>

namespace velmora::net::detail {

// The sockets open in the process now, as (descriptor, inode): a descriptor number alone could be
// reused between two listings.
[[nodiscard]] std::vector<std::pair<int, ino_t>> open_sockets();

// Marks close-on-exec every socket that is open now and was not in `before`.
void mark_new_sockets_cloexec(const std::vector<std::pair<int, ino_t>>& before);

}  // namespace velmora::net::detail
