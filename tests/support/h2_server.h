// tests/servers/h2_server.py as a test's server: HTTP/2 over TLS 1.3 with the test server
// certificate, serving a folder; a file can stop being sent part way through its first answer, and
// answers can be held back and then written all at once (see the script). Stopped and reaped when the object
// goes away. Needs a build with the test PKI and Debian's python3-h2.
//
// Move-only; start and stop it from the test's main thread (see ChildProcess).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/base/result.h"

namespace velmora::testing {

struct H2Stall {
  std::string path;     // as requested, e.g. "/objets/ab/ab…"
  std::uint64_t after;  // body bytes sent before the stream goes silent
};

struct H2Options {
  std::vector<H2Stall> stalls;
  // Sends heads but no body until this many requests have come, then writes each connection's
  // bodies at once, the largest first (see the script).
  int hold = 0;
};

class H2Server {
 public:
  [[nodiscard]] static Result<H2Server, std::string> start(const std::filesystem::path& root,
                                                           const H2Options& options = {});
  H2Server(H2Server&&) noexcept;
  H2Server& operator=(H2Server&&) noexcept;
  ~H2Server();

  // "https://127.0.0.1:<port>" followed by `path`.
  [[nodiscard]] std::string url(std::string_view path) const;
  // One line per request, in arrival order: the path, a space, the Range header or "-".
  [[nodiscard]] std::vector<std::string> requests() const;

 private:
  struct State;
  explicit H2Server(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace velmora::testing
