// File fingerprints: the Blob record, the fingerprint text rule, the incremental SHA-256 hasher and
// file hashing.
//
// Everything here is stateless and may be used from any thread; a BlobHasher or a HashBuffer
// belongs to one caller at a time.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "velmora/base/c_handle.h"
#include "velmora/base/result.h"

namespace velmora::distribution {

// OpenSSL's digest handles (velmora/base/c_handle.h says how they are held).
using DigestPtr = Owned<EVP_MD, EVP_MD_free>;
using DigestContextPtr = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;

// The fingerprint of one file. Made by BlobHasher or hash_file it always satisfies is_fingerprint;
// read from a document it holds whatever text the document gave until that document is accepted.
struct Blob {
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits

  friend bool operator==(const Blob&, const Blob&) = default;
};

// True exactly when `text` is 64 bytes, each one of 0-9 or a-f (capitals refused, nothing folded).
[[nodiscard]] bool is_fingerprint(std::string_view text);

// Incremental SHA-256 with a byte count. Move-only; `finish` uses it up.
class BlobHasher {
 public:
  // The initial SHA-256 state with a count of 0. Throws std::bad_alloc when OpenSSL cannot allocate
  // its context; nothing else can fail.
  BlobHasher();
  ~BlobHasher();
  BlobHasher(BlobHasher&&) noexcept;
  BlobHasher& operator=(BlobHasher&&) noexcept;
  BlobHasher(const BlobHasher&) = delete;
  BlobHasher& operator=(const BlobHasher&) = delete;

  // Feeds bytes (possibly none). Splitting the input over any number of calls gives the same Blob.
  void update(std::span<const std::byte> bytes);
  void update(std::string_view bytes);

  // The fingerprint of everything fed. The hasher is left empty and must not be used again.
  [[nodiscard]] Blob finish() &&;

 private:
  DigestContextPtr context_;  // null once finished or moved from
  std::uint64_t count_ = 0;
};

// Size of one read of hash_file.
inline constexpr std::size_t kHashBlockSize = 262'144;

// A zero-filled kHashBlockSize read buffer that a worker keeps and hands to every hash_file call it
// makes, so that hashing many small files does not map fresh memory for each one. Move-only (not
// to be used once moved from); one call at a time.
class HashBuffer {
 public:
  HashBuffer();
  [[nodiscard]] std::span<std::byte, kHashBlockSize> bytes() {
    return std::span<std::byte, kHashBlockSize>(data_.get(), kHashBlockSize);
  }

 private:
  std::unique_ptr<std::byte[]> data_;
};

// Fingerprints a file's content as read from disk, in kHashBlockSize reads. The size is the number
// of bytes read, not the file's recorded length. An interrupted call is retried; failing to open
// the file or any other failed read returns that system error unchanged (no partial Blob); a folder
// gives the error the system reports for it (EISDIR here).
[[nodiscard]] Result<Blob, std::error_code> hash_file(const std::filesystem::path& path);
// The same, reading through a buffer the caller keeps between calls.
[[nodiscard]] Result<Blob, std::error_code> hash_file(const std::filesystem::path& path, HashBuffer& buffer);

}  // namespace velmora::distribution
