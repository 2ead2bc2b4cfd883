#include "platform/file_copy.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "platform/linux/posix_io.h"
#include "velmora/base/unique_fd.h"

namespace velmora::platform {
namespace {

// The most either call moves at once.
constexpr std::size_t kMaxChunk = 0x7ffff000;

// Errors after which copy_file_range cannot serve these two files at all (another file system on
// an older kernel, a file system without support) while sendfile still can.
bool kernel_copy_unsupported(int error) {
  return error == EXDEV || error == ENOSYS || error == EOPNOTSUPP || error == EINVAL;
}

Result<void, std::error_code> copy_with_sendfile(int in, int out) {
  for (;;) {
    const ssize_t n = ::sendfile(out, in, nullptr, kMaxChunk);
    if (n == 0) {
      return {};
    }
    if (n < 0 && errno != EINTR) {
      return fail(last_error());
    }
  }
}

Result<void, std::error_code> copy_all(int in, int out) {
  bool copied_any = false;
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kMaxChunk, 0);
    if (n == 0) {
      return {};
    }
    if (n > 0) {
      copied_any = true;
      continue;
    }
    if (errno == EINTR) {
      continue;
    }
    if (!copied_any && kernel_copy_unsupported(errno)) {
      return copy_with_sendfile(in, out);
    }
    return fail(last_error());
  }
}

Result<void, std::error_code> sync_fd(int fd) {
  int rc = 0;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    return fail(last_error());
  }
  return {};
}

// Copies `in` into a new file at `temporary`, flushed to the disk, then renames it onto `to`.
Result<void, std::error_code> copy_through(int in, const std::filesystem::path& temporary,
                                           const std::filesystem::path& to) {
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) {
    return fail(last_error());
  }
  auto out = open_fd(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
  if (!out) {
    return fail(out.error());
  }
  if (auto copied = copy_all(in, out->get()); !copied) {
    return copied;
  }
  if (auto synced = sync_fd(out->get()); !synced) {
    return synced;
  }
  if (::rename(temporary.c_str(), to.c_str()) != 0) {
    return fail(last_error());
  }
  return {};
}

}  // namespace

Result<void, std::error_code> copy_file(const std::filesystem::path& from, const std::filesystem::path& to,
                                        const std::filesystem::path& temporary) {
  auto in = open_fd(from, O_RDONLY);
  if (!in) {
    return fail(in.error());
  }
  auto copied = copy_through(in->get(), temporary, to);
  if (!copied) {
    static_cast<void>(::unlink(temporary.c_str()));
  }
  return copied;
}

}  // namespace velmora::platform
