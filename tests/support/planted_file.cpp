#include "planted_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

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

}  // namespace velmora::testing
