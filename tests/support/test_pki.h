// The test PKI that a build with VELMORA_TEST_ROOTS generates in its build folder: a root that the
// launcher's client of a test build trusts, and a server certificate for 127.0.0.1 and localhost.
#pragma once

#include <filesystem>
#include <optional>

namespace velmora::testing {

struct TestPki {
  std::filesystem::path root_cert;
  std::filesystem::path server_cert;
  std::filesystem::path server_key;
};

// nullopt in a build without the test root: TLS tests then skip.
[[nodiscard]] inline std::optional<TestPki> test_pki() {
#ifdef VELMORA_TEST_PKI
  return TestPki{VELMORA_TEST_ROOT_CERT, VELMORA_TEST_SERVER_CERT, VELMORA_TEST_SERVER_KEY};
#else
  return std::nullopt;
#endif
}

}  // namespace velmora::testing
