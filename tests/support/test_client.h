// The launcher's HTTP client for tests. A test build (VELMORA_TEST_ROOTS) compiles the test root
// into build_http_client, so this is the real client with its real configuration. Header-only:
// only suites that link velmora_net include it.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "net/http.h"

namespace velmora::testing {

// Aborts when the client cannot be built: no network test could run.
[[nodiscard]] inline net::HttpClient make_test_client(const net::ClientOptions& options = {}) {
  auto client = net::build_http_client(options);
  if (!client) {
    std::fprintf(stderr, "build_http_client: %s\n", client.error().message().c_str());
    std::abort();
  }
  return *std::move(client);
}

}  // namespace velmora::testing
