// Loaded into a launcher with LD_PRELOAD by the tests of a copy cut short: the flush of a copy's
// temporary file (a file whose name ends with ".copie") never returns, so the copy stays whole in
// its temporary file and never reaches its target, and the test closes or kills the launcher at
// that moment in every run. Every other flush is the system's own.
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <string>
#include <string_view>

namespace {

bool is_copy_temporary(int fd) {
  std::array<char, 4096> target{};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  return n > 0 && std::string_view(target.data(), static_cast<std::size_t>(n)).ends_with(".copie");
}

}  // namespace

extern "C" int fsync(int fd) {
  if (is_copy_temporary(fd)) {
    for (;;) {
      ::pause();
    }
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}
