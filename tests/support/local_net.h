// Small network helpers for tests, all on 127.0.0.1.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "velmora/base/result.h"
#include "velmora/base/unique_fd.h"

namespace velmora::testing {

// A TCP port of 127.0.0.1 that was free a moment ago (bound to port 0, then closed). Another
// process may take it in between: servers started on it retry with a new one.
[[nodiscard]] std::uint16_t free_port();

// A listening socket that never accepts, reads or answers: connections complete in the kernel's
// backlog and then hear nothing, as with a server that has hung. Closed when destroyed.
class SilentListener {
 public:
  SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] std::string url(std::string_view path = "/") const;
  // True once a connection has reached the listener: never accepted, it stays in the backlog.
  [[nodiscard]] bool contacted() const;

 private:
  UniqueFd fd_;
  std::uint16_t port_ = 0;
};

// One HTTP/1.1 exchange over a fresh plain connection ("Connection: close"), independent of the
// launcher's client: for control endpoints and readiness probes.
struct RawReply {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};
[[nodiscard]] Result<RawReply, std::string> raw_http(
    std::uint16_t port, std::string_view method, std::string_view target, std::string_view body = {},
    std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace velmora::testing
