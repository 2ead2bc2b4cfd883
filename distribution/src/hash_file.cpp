/*
 * Computes a file's Blob by reading it in blocks of kHashBlockSize bytes into a HashBuffer and
 * feeding each block to a BlobHasher. The one-argument overload makes a fresh buffer per call,
 * while the other lets a caller hash many files with one heap allocation.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "velmora/base/unique_fd.h"
#include "velmora/distribution/blob.h"

namespace velmora::distribution {
namespace {

std::error_code last_error() {
  return {errno, std::system_category()};
}

}  // namespace

HashBuffer::HashBuffer() : data_(std::make_unique<std::byte[]>(kHashBlockSize)) {}

Result<Blob, std::error_code> hash_file(const std::filesystem::path& path) {
  HashBuffer buffer;
  return hash_file(path, buffer);
}

Result<Blob, std::error_code> hash_file(const std::filesystem::path& path, HashBuffer& buffer) {
  int fd = -1;
  // fd stays negative when open fails, so the UniqueFd closes nothing and the check below reports
  // open's errno.
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  const UniqueFd file(fd);
  if (file.get() < 0) {
    return fail(last_error());
  }
  const std::span<std::byte, kHashBlockSize> block = buffer.bytes();
  BlobHasher hasher;
  for (;;) {
    // An interrupted call is retried, as everywhere in the launcher; any other error is the
    // caller's to judge.
    const ssize_t n = ::read(file.get(), block.data(), block.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return fail(last_error());
    }
    if (n == 0) {
      break;
    }
    // Only the n bytes actually read are hashed. A short read is normal, and the loop ends only
    // when read returns 0.
    hasher.update(block.first(static_cast<std::size_t>(n)));
  }
  return std::move(hasher).finish();
}

}  // namespace velmora::distribution
