// The client's fixed configuration: TLS 1.3 only with three cipher suites and three groups, ALPN
// h2 then http/1.1, the embedded roots (one shared store) and never the system store, no proxy, cookies,
// redirects or content decoding, http and https only.
#pragma once

#include <curl/curl.h>

#include <string>

#include "net/root_store.h"
#include "velmora/base/result.h"

namespace velmora::net::detail {

inline constexpr const char* kCipherSuites =
    "TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256";
inline constexpr const char* kGroups = "X25519:P-256:P-384";

// Asks the TLS layer whether it accepts the configuration; the error is its own description.
[[nodiscard]] Result<void, std::string> check_tls_configuration();

// Applies the fixed options to a fresh or reset easy handle. `roots` and `share` must outlive the
// handle's transfers. Network thread (or a handle no transfer uses yet).
[[nodiscard]] Result<void, std::string> apply_client_options(CURL* easy, const RootStore& roots,
                                                             CURLSH* share);

}  // namespace velmora::net::detail
