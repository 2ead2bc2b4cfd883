#include "velmora/distribution/blob.h"

#include <openssl/evp.h>

#include <array>
#include <cstdlib>
#include <new>

namespace velmora::distribution {
namespace {

// Fetched once: an implicit fetch on every init costs a lookup under a lock, which shows when
// thousands of small files are hashed.
const EVP_MD* sha256_method() {
  static const DigestPtr fetched(EVP_MD_fetch(nullptr, "SHA256", nullptr));
  return fetched ? fetched.get() : EVP_sha256();
}

// SHA-256 update and final cannot fail once the context is initialised; a wrong digest would be
// worse than stopping.
void require(int openssl_status) {
  if (openssl_status != 1) {
    std::abort();
  }
}

}  // namespace

bool is_fingerprint(std::string_view text) {
  if (text.size() != 64) {
    return false;
  }
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

BlobHasher::BlobHasher() : context_(EVP_MD_CTX_new()) {
  if (!context_ || EVP_DigestInit_ex(context_.get(), sha256_method(), nullptr) != 1) {
    throw std::bad_alloc();
  }
}

BlobHasher::~BlobHasher() = default;
BlobHasher::BlobHasher(BlobHasher&&) noexcept = default;
BlobHasher& BlobHasher::operator=(BlobHasher&&) noexcept = default;

void BlobHasher::update(std::span<const std::byte> bytes) {
  if (bytes.empty()) {
    return;
  }
  require(EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()));
  count_ += bytes.size();
}

void BlobHasher::update(std::string_view bytes) {
  update(std::as_bytes(std::span(bytes)));
}

Blob BlobHasher::finish() && {
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  require(EVP_DigestFinal_ex(context_.get(), digest.data(), &length));
  context_.reset();

  static constexpr std::string_view kHex = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (const unsigned char byte : digest) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0x0f]);
  }
  return Blob{count_, std::move(text)};
}

}  // namespace velmora::distribution
