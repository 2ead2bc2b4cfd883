#include "local_net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "velmora/base/text.h"

namespace velmora::testing {
namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A socket bound to 127.0.0.1:0; the port it got.
UniqueFd bind_any_port(std::uint16_t& port) {
  // On any failure the port is left unchanged and an invalid descriptor comes back; getsockname
  // reads back the port the kernel chose for port 0.
  UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) {
    return fd;
  }
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return {};
  }
  port = ntohs(address.sin_port);
  return fd;
}

// Milliseconds left until the deadline, clamped at 0, which means the limit has passed.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

std::uint16_t free_port() {
  std::uint16_t port = 0;
  // Only the number is kept: the bound socket is a temporary that goes away at the end of this
  // statement.
  if (!bind_any_port(port).valid()) {
    std::perror("free_port");
    std::abort();
  }
  return port;
}

SilentListener::SilentListener() {
  fd_ = bind_any_port(port_);
  // A backlog of 128 lets many connections complete in the kernel without ever being accepted.
  if (!fd_.valid() || listen(fd_.get(), 128) != 0) {
    std::perror("SilentListener");
    std::abort();
  }
}

std::string SilentListener::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

bool SilentListener::contacted() const {
  pollfd watch{fd_.get(), POLLIN, 0};
  // A listening socket polls readable when a completed connection waits in its backlog; the
  // time-out of 0 asks without waiting.
  return poll(&watch, 1, 0) > 0 && (watch.revents & POLLIN) != 0;
}

Result<SilentNameServer, std::string> SilentNameServer::start() {
  // Tests run side by side: each takes an address of its own.
  std::random_device random;
  // Up to 64 random addresses are tried; only EADDRINUSE moves on to the next, and any other bind
  // error ends the search at once.
  for (int attempt = 0; attempt < 64; ++attempt) {
    UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
      return fail(std::string("socket: ") + std::strerror(errno));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr =
        htonl((127u << 24) | (53u << 16) | ((random() % 250u + 2u) << 8) | (random() % 250u + 2u));
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      char text[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
      return SilentNameServer(std::move(fd), text);
    }
    if (errno != EADDRINUSE) {
      return fail(std::string("bind to port 53: ") + std::strerror(errno));
    }
  }
  return fail(std::string("no free address for a name server"));
}

Result<RawReply, std::string> raw_http(std::uint16_t port, std::string_view method, std::string_view target,
                                       std::string_view body, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  const UniqueFd socket_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket_fd.valid()) {
    return fail(std::string("socket: ") + std::strerror(errno));
  }
  const int fd = socket_fd.get();
  const sockaddr_in address = loopback(port);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return fail(std::string("connect: ") + std::strerror(errno));
  }
  std::string request = std::string(method) + " " + std::string(target) +
                        " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\n\r\n" + std::string(body);
  // send may take only part of the request, so it loops until everything is out; MSG_NOSIGNAL
  // turns a closed peer into an error instead of SIGPIPE.
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      return fail(std::string("send: ") + std::strerror(errno));
    }
    sent += static_cast<std::size_t>(n);
  }
  std::string reply;
  // Reads until the server closes the connection, as "Connection: close" asks; each wait gets only
  // the time left, so limit bounds the whole exchange rather than each read.
  for (;;) {
    pollfd watch{fd, POLLIN, 0};
    const int wait = remaining_ms(deadline);
    // A wait of 0 counts as expired before polling, since poll with 0 would return at once.
    if (wait == 0 || poll(&watch, 1, wait) <= 0) {
      return fail(std::string("no complete reply before the time limit"));
    }
    char buffer[16384];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0) {
      return fail(std::string("recv: ") + std::strerror(errno));
    }
    if (n == 0) {
      break;
    }
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  const auto head_end = reply.find("\r\n\r\n");
  // At least 12 bytes ensure the three status digits after "HTTP/1.1 " are there: atoi from offset
  // 9 reads 200 from "HTTP/1.1 200 OK".
  if (head_end == std::string::npos || !reply.starts_with("HTTP/1.") || reply.size() < 12) {
    return fail("not an HTTP reply: " + reply.substr(0, 200));
  }
  RawReply parsed;
  parsed.status = std::atoi(reply.c_str() + 9);
  std::string_view head(reply.data(), head_end);
  // Skips the status line; each later line splits at its first colon, with the name lower-cased
  // and the value trimmed, and a repeated name keeps its last value.
  head.remove_prefix(std::min(head.size(), head.find("\r\n") + 2));
  while (!head.empty()) {
    const auto end = std::min(head.find("\r\n"), head.size());
    const std::string_view line = head.substr(0, end);
    if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      std::string name(line.substr(0, colon));
      for (char& c : name) {
        c = text::ascii_lower(c);
      }
      parsed.headers[name] = std::string(text::trim_white_space(line.substr(colon + 1)));
    }
    head.remove_prefix(std::min(head.size(), end + 2));
  }
  parsed.body = reply.substr(head_end + 4);
  // Content-Length only shortens the body: 5 with 8 bytes received keeps 5, while a body shorter
  // than announced is kept as it is.
  if (const auto length = parsed.headers.find("content-length"); length != parsed.headers.end()) {
    parsed.body.resize(
        std::min(parsed.body.size(), static_cast<std::size_t>(std::atoll(length->second.c_str()))));
  }
  return parsed;
}

}  // namespace velmora::testing
