#include "velmora/base/secret_text.h"

#include <openssl/crypto.h>

namespace velmora {

// OPENSSL_cleanse is written so that the compiler cannot drop the stores as dead.
void secure_zero(void* data, std::size_t size) noexcept {
  if (data != nullptr && size != 0) {
    OPENSSL_cleanse(data, size);
  }
}

SecretText& SecretText::operator=(const SecretText& other) {
  if (this != &other) {
    SecretText copy(other);
    *this = std::move(copy);
  }
  return *this;
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    wipe();
    bytes_ = std::move(other.bytes_);
    other.bytes_ = SecretBytes{};
  }
  return *this;
}

void SecretText::wipe() noexcept {
  // Wipe the whole capacity, not only the used part: a shrink leaves old bytes past size().
  secure_zero(bytes_.data(), bytes_.capacity());
  SecretBytes{}.swap(bytes_);
}

}  // namespace velmora
