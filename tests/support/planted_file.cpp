/*
 * Creates the odd file kinds declared in planted_file.h in a test's folder, aborting when one
 * cannot be made, and leaves a bound Unix socket behind for tests that expect one.
 */
#include "planted_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "velmora/base/unique_fd.h"

namespace velmora::testing {

namespace fs = std::filesystem;

void plant(const fs::path& path, Planted kind, std::uint64_t cap) {
  fs::create_directories(path.parent_path());
  bool ok = false;
  switch (kind) {
    case Planted::Fifo:
      ok = ::mkfifo(path.c_str(), 0600) == 0;
      break;
    case Planted::DevZeroLink:
      ok = ::symlink("/dev/zero", path.c_str()) == 0;
      break;
    case Planted::Oversize: {
      // O_EXCL makes an existing file at the path a failure; ftruncate to cap + 1 then extends the
      // empty file without writing to it, e.g. cap 1048576 gives 1048577 bytes.
      const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
      ok = fd.valid() && ::ftruncate(fd.get(), static_cast<off_t>(cap + 1)) == 0;
      break;
    }
    case Planted::Folder:
      ok = ::mkdir(path.c_str(), 0700) == 0 &&
           UniqueFd(::open((path / "x").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)).valid();
      break;
  }
  if (!ok) {
    std::perror(("plant " + path.native()).c_str());
    std::abort();
  }
}

void bind_socket(const fs::path& path) {
  const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // A failing ASSERT returns from this function only and marks the test failed.
  ASSERT_TRUE(fd.valid());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // address starts zeroed, so a path shorter than sun_path stays terminated by the zero bytes
  // after it.
  ASSERT_LT(path.native().size(), sizeof(address.sun_path));
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  ASSERT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0)
      << std::strerror(errno);
}

}  // namespace velmora::testing
