/*
 * Sends the site's account requests and turns their replies into results. api_request adds the
 * JSON headers and, when a token is given, a bearer header, and refuses to send once the deadline
 * has passed. It then sends within the header limit and reads the body within the body limit, each
 * cut to the time left, and lets the status choose between success, SignedOut and Refused. sign_in
 * builds its own body in a SecretText, and the other calls send "{}". sign_out calls api_request
 * directly so that it can pass a deadline, while fetch_ticket also checks the ticket's shape.
 */
#include "site/api.h"

#include <fmt/format.h>

#include <algorithm>

namespace velmora::site {

namespace {

constexpr std::string_view kEmptyBody = "{}";

net::Header header(std::string name, std::string_view value) {
  return {std::move(name), SecretText(value)};
}

// A non-2xx body that parses as a Refusal gives its message; any other body, an empty one
// included, gives the fixed French text built from the status's text.
std::string refusal_text(const net::Body& body, int status) {
  auto refusal = json::parse_secret_as<Refusal>(body.view());
  if (refusal) {
    return std::move(refusal->message);
  }
  return fmt::format("Le serveur a refusé la demande ({}).", net::status_text(status));
}

// The smaller of the client's own limit and what is left before `deadline`.
std::chrono::milliseconds within(runtime::Deadline deadline, std::chrono::milliseconds limit) {
  // Example: with 5 s left before the deadline and a 20 s client limit, the step is given 5 s.
  return std::min(limit, std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remaining()));
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

common::CommandResult<net::Body> api_request(SecretText body, const ApiClient& api, std::string_view path,
                                             const SecretText* token, runtime::Deadline deadline) {
  net::Request request;
  request.method = net::Method::Post;
  request.url = fmt::format("{}/api/lanceur/{}", api.api(), path);
  request.headers.push_back(header("Accept", "application/json"));
  request.headers.push_back(header("Content-Type", "application/json"));
  if (token != nullptr) {
    SecretText bearer;
    // The 7 covers "Bearer ", so the buffer is sized once for the prefix and the whole token.
    bearer.reserve(7 + token->size());
    bearer.append("Bearer ");
    bearer.append(token->view());
    request.headers.push_back({"Authorization", std::move(bearer)});
  }
  request.body = std::move(body);

  // Nothing is sent once the time is up: a request abandoned on its way could still reach the site
  // and, for a sign-out, end the session the caller believes is kept.
  if (deadline.expired()) {
    return fail(common::CommandError::unreachable());
  }
  auto response = net::send_request(api.client(), std::move(request), within(deadline, net::kHeadLimit));
  if (!response) {
    return fail(std::move(response.error()));
  }
  // The status is read first because the response is moved into read_body on the next line.
  const int status = response->status();
  auto reply = net::read_body(std::move(*response), kApiReplyLimit, within(deadline, net::kBodyLimit));
  if (!reply) {
    return fail(std::move(reply.error()));
  }
  if (status >= 200 && status <= 299) {
    return std::move(*reply);
  }
  std::string text = refusal_text(*reply, status);
  // sign_in sends no token, so a 401 to it comes back as Refused rather than SignedOut.
  if (status == 401 && token != nullptr) {
    return fail(common::CommandError::signed_out(std::move(text)));
  }
  return fail(common::CommandError::refused(std::move(text)));
}

common::CommandResult<common::Session> sign_in(const ApiClient& api, std::string_view username,
                                               const SecretText& password) {
  SecretText body;
  // The fixed keys, quotes, colons, comma and braces take 29 bytes; escaping in the two strings
  // can still grow the buffer past this.
  body.reserve(username.size() + password.size() + 32);
  body.append("{\"username\":");
  json::append_json_string(body, username);
  body.append(",\"password\":");
  json::append_json_string(body, password.view());
  body.push_back('}');
  return api_call<common::Session>(std::move(body), api, "connexion", nullptr);
}

common::CommandResult<Account> fetch_account(const ApiClient& api, const SecretText& token) {
  return api_call<Account>(SecretText(kEmptyBody), api, "compte", &token);
}

common::CommandResult<SecretText> fetch_ticket(const ApiClient& api, const SecretText& token) {
  auto reply = api_call<TicketReply>(SecretText(kEmptyBody), api, "ticket", &token);
  if (!reply) {
    return fail(std::move(reply.error()));
  }
  const std::string_view ticket = reply->ticket.view();
  // Example: 63 or 65 hex digits fail, and so do 64 characters that include a 'g'.
  if (ticket.size() != 64 || !std::all_of(ticket.begin(), ticket.end(), is_hex_digit)) {
    // The refused ticket is wiped with the reply.
    return fail(common::CommandError::unreadable_reply());
  }
  return std::move(reply->ticket);
}

common::CommandResult<void> sign_out(const ApiClient& api, const SecretText& token,
                                     runtime::Deadline deadline) {
  // api_request is used here instead of api_call, so the reply body is never parsed and the
  // caller's deadline reaches the request.
  auto reply = api_request(SecretText(kEmptyBody), api, "deconnexion", &token, deadline);
  if (!reply) {
    return fail(std::move(reply.error()));
  }
  return {};
}

std::string account_to_json(const Account& account) {
  return json::to_json(account);
}

}  // namespace velmora::site
