// The trusted roots, parsed once: one OpenSSL certificate store that every TLS connection of the
// client shares instead of reading the PEM text again for each handshake.
#pragma once

#include <openssl/ssl.h>

#include <string>
#include <string_view>
#include <utility>

#include "net/openssl_handles.h"
#include "velmora/base/result.h"

namespace velmora::net::detail {

class RootStore {
 public:
  // Fails when the text holds no certificate, or a damaged one.
  [[nodiscard]] static Result<RootStore, std::string> parse(std::string_view pem);

  // Makes the store the context's only trust: whatever the context trusted before is dropped.
  // False when OpenSSL refuses, the context then unusable for verification.
  [[nodiscard]] bool install(SSL_CTX* context) const;

 private:
  explicit RootStore(X509StorePtr store) : store_(std::move(store)) {}

  X509StorePtr store_;
};

}  // namespace velmora::net::detail
