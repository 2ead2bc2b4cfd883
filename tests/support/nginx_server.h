// nginx as the tests' object server, one private instance per object: a foreground process with its
// configuration, pid file, logs and temporary files in a TempDir of its own, serving a folder given
// by the test, stopped and reaped when the object goes away.
//
// Listeners, all on 127.0.0.1 with free ports (retried with new ones on a clash):
//   http_url()   plain HTTP/1.1
//   https_url()  TLS 1.3 only, HTTP/2 offered by ALPN, the test server certificate
//   tls12_url()  TLS 1.2 only
// The TLS listeners exist only in a build with the test PKI (has_tls()).
//
// Besides the files of the root (Range answered by nginx: 206 with Content-Range), every listener
// has the fixed locations /status/204, /status/206 (body "partial"), /status/301 and /status/302
// (to /moved), /status/404 (nginx's small page), /status/404-large (an HTML body of
// kLarge404Size bytes) and /status/503. Every answer has the header X-Served-Protocol, "HTTP/1.1"
// or "HTTP/2.0", and over TLS X-Served-Tls ("TLSv1.3") and X-Served-Cipher (the suite's OpenSSL
// name). The template is tests/servers/nginx.conf.in.
//
// Move-only; start and stop it from the test's main thread (see ChildProcess).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "test_pki.h"
#include "velmora/base/result.h"

namespace velmora::testing {

class NginxServer {
 public:
  static constexpr std::size_t kLarge404Size = 100 * 1024;

  // `certificate` replaces the test server certificate on both TLS listeners (its root_cert is
  // unused), e.g. to serve one the client does not trust.
  [[nodiscard]] static Result<NginxServer, std::string> start(const std::filesystem::path& root,
                                                              const std::optional<TestPki>& certificate = {});
  NginxServer(NginxServer&&) noexcept;
  NginxServer& operator=(NginxServer&&) noexcept;
  ~NginxServer();

  [[nodiscard]] bool has_tls() const;
  [[nodiscard]] std::uint16_t http_port() const;
  [[nodiscard]] std::uint16_t https_port() const;
  [[nodiscard]] std::uint16_t tls12_port() const;
  // "http://127.0.0.1:<port>" followed by `path`.
  [[nodiscard]] std::string http_url(std::string_view path = "/") const;
  [[nodiscard]] std::string https_url(std::string_view path = "/") const;
  [[nodiscard]] std::string tls12_url(std::string_view path = "/") const;
  // One line per request: port, request line, status, bytes, Range, User-Agent, protocol.
  [[nodiscard]] std::string access_log() const;
  [[nodiscard]] std::string error_log() const;

 private:
  struct State;
  explicit NginxServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace velmora::testing
