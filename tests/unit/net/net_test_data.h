// Test data and body readers shared by the net tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "net/http.h"
#include "nginx_server.h"
#include "temp_dir.h"
#include "velmora/base/result.h"

namespace velmora::testing {

// `size` bytes that differ with `seed`, the same on every run (splitmix64, eight bytes a step).
inline std::string test_bytes(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  std::uint64_t state = seed;
  for (std::size_t at = 0; at < size; at += 8) {
    state += 0x9E3779B97F4A7C15u;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    z ^= z >> 31;
    std::memcpy(bytes.data() + at, &z, std::min<std::size_t>(8, size - at));
  }
  return bytes;
}

// Reads a whole streamed body; the largest piece seen goes to `largest_piece`.
inline Result<std::string, net::BodyFault> read_stream(net::Response& response,
                                                       std::chrono::milliseconds limit,
                                                       std::size_t* largest_piece = nullptr) {
  const auto deadline = runtime::Deadline::after(limit);
  std::string body;
  for (;;) {
    auto piece = response.next_piece(deadline);
    if (!piece) {
      return fail(piece.error());
    }
    if (piece->empty()) {
      return body;
    }
    if (largest_piece != nullptr && piece->size() > *largest_piece) {
      *largest_piece = piece->size();
    }
    body.append(piece->data(), piece->size());
  }
}

// Reads a whole streamed body, each piece waited for at most `piece_limit` (the downloads' own rule):
// a body that keeps coming is read however slow the machine is, one that stops that long fails.
inline Result<std::string, net::BodyFault> read_progressing(net::Response& response,
                                                            std::chrono::milliseconds piece_limit) {
  std::string body;
  for (;;) {
    auto piece = response.next_piece(runtime::Deadline::after(piece_limit));
    if (!piece) {
      return fail(piece.error());
    }
    if (piece->empty()) {
      return body;
    }
    body.append(piece->data(), piece->size());
  }
}

// "" when `response` streams exactly `expected`, each piece within 20 s; otherwise what went wrong
// (the request's error, "stalled for 20 s", "body failed" or "wrong bytes").
inline std::string streamed_body_failure(common::CommandResult<net::Response>& response,
                                         const std::string& expected) {
  if (!response) {
    return response.error().message();
  }
  // No limit on the whole body: how fast it comes is for the benchmarks. Every stream must keep
  // moving, though: a stream that never gets its bytes again fails here.
  auto body = read_progressing(*response, std::chrono::seconds(20));
  if (!body) {
    return body.error() == net::BodyFault::TimedOut ? "stalled for 20 s" : "body failed";
  }
  return *body == expected ? "" : "wrong bytes";
}

// One nginx over a folder of files, shared by the tests of a suite: set up in SetUpTestSuite,
// dropped in TearDownTestSuite.
class SuiteServer {
 public:
  // `fill` writes the files into the folder before nginx starts.
  template <typename Fill>
  [[nodiscard]] Result<void, std::string> start(Fill fill) {
    root_.emplace();
    fill(*root_);
    auto started = NginxServer::start(root_->path());
    if (!started) {
      return fail(started.error());
    }
    nginx_.emplace(std::move(*started));
    return {};
  }
  void stop() {
    nginx_.reset();
    root_.reset();
  }
  [[nodiscard]] bool running() const { return nginx_.has_value(); }
  [[nodiscard]] const NginxServer& nginx() const { return *nginx_; }

 private:
  std::optional<TempDir> root_;
  std::optional<NginxServer> nginx_;
};

}  // namespace velmora::testing
