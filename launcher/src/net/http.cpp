// The request operations every caller uses: send_request, read_body, http_get.
#include "net/http.h"

#include <fmt/format.h>

#include <charconv>

namespace velmora::net {

common::CommandResult<Response> send_request(const HttpClient& client, Request request,
                                             std::chrono::milliseconds head_limit) {
  // The head limit becomes an absolute deadline at the moment of sending.
  return client.send(std::move(request), runtime::Deadline::after(head_limit));
}

common::CommandResult<Body> read_body(Response response, std::size_t max_size,
                                      std::chrono::milliseconds body_limit) {
  // One deadline covers every piece together, not each piece: a 20 s limit bounds the whole body.
  const auto deadline = runtime::Deadline::after(body_limit);
  Body body;
  if (const auto length = response.header("Content-Length")) {
    // Only a hint: the bytes received decide.
    std::size_t expected = 0;
    const char* end = length->data() + length->size();
    // Space is reserved only when the header is all digits, fits size_t and is within max_size, so
    // a malformed or oversized length reserves nothing.
    if (const auto parsed = std::from_chars(length->data(), end, expected);
        parsed.ec == std::errc{} && parsed.ptr == end && expected <= max_size) {
      body.reserve(expected);
    }
  }
  for (;;) {
    auto piece = response.next_piece(deadline);
    if (!piece) {
      // A timeout maps to unreachable, a broken body to an unreadable reply.
      return fail(piece.error() == BodyFault::TimedOut ? common::CommandError::unreachable()
                                                       : common::CommandError::unreadable_reply());
    }
    if (piece->empty()) {
      return body;
    }
    // Written as a subtraction so the check cannot overflow, since body.size() never exceeds
    // max_size here. Example: max_size 100 with 90 held fails on a 20-byte piece.
    if (piece->size() > max_size - body.size()) {
      return fail(common::CommandError::unreadable_reply());
    }
    body.append(std::string_view(piece->data(), piece->size()));
  }
}

common::CommandResult<Body> http_get(const HttpClient& client, const std::string& url, std::size_t max_size,
                                     std::chrono::milliseconds head_limit,
                                     std::chrono::milliseconds body_limit) {
  Request request;
  request.url = url;
  auto response = send_request(client, std::move(request), head_limit);
  if (!response) {
    return fail(std::move(response.error()));
  }
  const int status = response->status();
  auto body = read_body(std::move(*response), max_size, body_limit);
  if (!body) {
    return fail(std::move(body.error()));
  }
  // The status is checked only after the body is read in full, so a body failure is reported in
  // preference to a refusal.
  if (status != 200) {
    return fail(
        common::CommandError::refused(fmt::format("Le site a refusé la demande ({}).", status_text(status))));
  }
  return body;
}

}  // namespace velmora::net
