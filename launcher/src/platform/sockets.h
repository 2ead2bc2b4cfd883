// Sockets that no child process inherits. curl makes a few descriptors of its own (the multi
// handle's wake-up socket pair) without close-on-exec; open_sockets and mark_new_sockets_cloexec
// mark them afterwards, and open_cloexec_socket opens the ones it connects through.
#pragma once

#include <sys/types.h>

#include <utility>
#include <vector>

namespace velmora::platform {

// The sockets open in the process now, as (descriptor, inode): a descriptor number alone could be
// reused between two listings.
[[nodiscard]] std::vector<std::pair<int, ino_t>> open_sockets();

// Marks close-on-exec every socket that is open now and was not in `before`.
void mark_new_sockets_cloexec(const std::vector<std::pair<int, ino_t>>& before);

// socket(2) with close-on-exec; -1 on failure, as socket(2) itself.
[[nodiscard]] int open_cloexec_socket(int family, int type, int protocol);

}  // namespace velmora::platform
