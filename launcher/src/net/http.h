// The launcher's one HTTP client and the operations around it.
//
// HttpClient is a cheap handle: copies share one network thread, one connection pool, DNS and TLS
// session caches, and may be used from any number of threads at once. Every operation blocks the
// calling thread (a worker or the main thread), never the network thread.
//
// TLS 1.3 only, verified against the compiled-in Mozilla roots (never the system store); plain
// http allowed; no proxy, cookies, redirects, Accept-Encoding or decompression.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/build_info.h"
#include "common/command_error.h"
#include "velmora/base/runtime.h"
#include "velmora/base/secret_text.h"

namespace velmora::net {

inline constexpr std::chrono::seconds kHeadLimit{20};
inline constexpr std::chrono::seconds kBodyLimit{20};

enum class Method { Get, Post };

// Header values are secret-capable: an Authorization header carries the session token.
struct Header {
  std::string name;
  SecretText value;
};

struct Request {
  Method method = Method::Get;
  std::string url;
  std::vector<Header> headers;
  std::optional<SecretText> body;  // absent: empty body
};

namespace detail {
class Transfer;
class Reactor;
}  // namespace detail

// What a body wait gives back.
enum class BodyFault {
  TimedOut,  // nothing arrived before the deadline
  Broken,    // connection lost or protocol error mid-body
};

// A response whose head has arrived and whose body is still to be read. Move-only; dropping it
// abandons the transfer (the connection is closed or returned to the pool as curl sees fit). Used
// by one thread at a time; it may outlive the HttpClient it came from. While the caller does not
// read, the transfer is paused once about 128 KiB wait, so a piece is never much larger.
class Response {
 public:
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  [[nodiscard]] int status() const;
  // First value of a header, name compared without regard to ASCII case.
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;

  // Waits until the next piece of the body has arrived or the deadline passes. An empty span means
  // the body has ended. The span stays valid until the next call.
  [[nodiscard]] Result<std::span<const char>, BodyFault> next_piece(runtime::Deadline deadline);

 private:
  friend class HttpClient;
  Response(std::shared_ptr<detail::Reactor> reactor, std::shared_ptr<detail::Transfer> transfer);
  // The network thread lives as long as any response still reads from it.
  std::shared_ptr<detail::Reactor> reactor_;
  std::shared_ptr<detail::Transfer> transfer_;
};

struct ClientOptions {
  // PEM roots trusted in addition to the Mozilla store; used only by test builds.
  std::string extra_roots_pem;
};

class HttpClient {
 public:
  // Sends one request and waits for the response head until `head_deadline`.
  [[nodiscard]] common::CommandResult<Response> send(Request request, runtime::Deadline head_deadline) const;

 private:
  friend common::CommandResult<HttpClient> build_http_client(const ClientOptions& options);
  explicit HttpClient(std::shared_ptr<detail::Reactor> reactor) : reactor_(std::move(reactor)) {}
  std::shared_ptr<detail::Reactor> reactor_;
};

// Trims Unicode White_Space, drops every trailing "/", requires an "https://" or "http://" prefix.
[[nodiscard]] common::CommandResult<std::string> normalize_base_url(std::string_view value);

// Test builds add the test root compiled into them (VELMORA_TEST_ROOTS).
[[nodiscard]] common::CommandResult<HttpClient> build_http_client(const ClientOptions& options = {});

// A body read whole; wiped when freed, since API replies carry tokens and tickets.
using Body = SecretText;

[[nodiscard]] common::CommandResult<Response> send_request(const HttpClient& client, Request request,
                                                           std::chrono::milliseconds head_limit = kHeadLimit);
[[nodiscard]] common::CommandResult<Body> read_body(Response response, std::size_t max_size,
                                                    std::chrono::milliseconds body_limit = kBodyLimit);
[[nodiscard]] common::CommandResult<Body> http_get(const HttpClient& client, const std::string& url,
                                                   std::size_t max_size,
                                                   std::chrono::milliseconds head_limit = kHeadLimit,
                                                   std::chrono::milliseconds body_limit = kBodyLimit);

// "404 Not Found"; "<unknown status code>" in place of the phrase for a code that has none.
[[nodiscard]] std::string status_text(int status);

}  // namespace velmora::net
