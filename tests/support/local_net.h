// Small network helpers for tests, all on 127.0.0.1.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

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

// A name server that takes every query and never answers: a UDP socket on port 53 of an address
// of 127.0.0.0/8 other than 127.0.0.1, never read. A resolver pointed at it waits out its whole
// time-out at every attempt. Binding port 53 needs root. Closed when destroyed.
class SilentNameServer {
 public:
  [[nodiscard]] static Result<SilentNameServer, std::string> start();

  // The dotted address, for a resolv.conf's "nameserver" line.
  [[nodiscard]] const std::string& address() const { return address_; }

 private:
  SilentNameServer(UniqueFd fd, std::string address) : fd_(std::move(fd)), address_(std::move(address)) {}
  UniqueFd fd_;
  std::string address_;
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
