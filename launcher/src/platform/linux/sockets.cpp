/*
 * Lists the process's socket descriptors from /proc/self/fd and sets close-on-exec on any that
 * appeared since an earlier listing, or opens sockets with it already set.
 */
#include "platform/sockets.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <string>
#include <system_error>

namespace velmora::platform {

std::vector<std::pair<int, ino_t>> open_sockets() {
  std::vector<std::pair<int, ino_t>> sockets;
  std::error_code error;
  // A listing error ends the loop quietly, and what was found so far is returned.
  for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    int fd = -1;
    const auto [ptr, parse_error] = std::from_chars(name.data(), name.data() + name.size(), fd);
    struct stat info {};
    // Only names that parse whole as a number are kept; the iterator's own folder descriptor fails
    // the socket test.
    if (parse_error == std::errc{} && ptr == name.data() + name.size() && fstat(fd, &info) == 0 &&
        S_ISSOCK(info.st_mode)) {
      sockets.emplace_back(fd, info.st_ino);
    }
  }
  // Sorted so that binary_search works; pairs order by descriptor, then by inode.
  std::ranges::sort(sockets);
  return sockets;
}

void mark_new_sockets_cloexec(const std::vector<std::pair<int, ino_t>>& before) {
  for (const auto& socket : open_sockets()) {
    // A descriptor number reused with a new inode counts as new.
    if (std::ranges::binary_search(before, socket)) {
      continue;
    }
    const int flags = fcntl(socket.first, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) {
      static_cast<void>(fcntl(socket.first, F_SETFD, flags | FD_CLOEXEC));
    }
  }
}

int open_cloexec_socket(int family, int type, int protocol) {
  return ::socket(family, type | SOCK_CLOEXEC, protocol);
}

}  // namespace velmora::platform
