// The site's account API: every call is a POST of a JSON body to <api>/api/lanceur/<path>, answered
// with JSON. Sign-in, account, play ticket and sign-out, over the shared HttpClient.
//
// Records are read from an object (keys in any order, unknown keys skipped but validated, a field
// twice refused) or from an array of exactly as many values as fields. Account's eclats is the only
// optional field: a missing key or null in the object form, a null element in the array form.
//
// Every call blocks its thread (a worker, or the main thread for the exit sign-out) for up to the
// HTTP client's two 20-second limits. Nothing is logged or retried; a failure leaves the client
// usable. Replies, request bodies holding secrets, tokens and tickets live in wiped memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "common/command_error.h"
#include "common/session.h"
#include "net/http.h"
#include "velmora/base/runtime.h"
#include "velmora/base/secret_text.h"
#include "velmora/json/json.h"

namespace velmora::site {

inline constexpr std::size_t kApiReplyLimit = 16384;

// A copy of the process's client and the normalized API base address (no trailing "/"). Built per
// command; copies are independent and may be used from any thread.
class ApiClient {
 public:
  ApiClient(net::HttpClient client, std::string api) : client_(std::move(client)), api_(std::move(api)) {}

  [[nodiscard]] const net::HttpClient& client() const { return client_; }
  [[nodiscard]] const std::string& api() const { return api_; }

 private:
  net::HttpClient client_;
  std::string api_;
};

struct Account {
  std::string username;
  std::optional<std::uint64_t> eclats;

  friend bool operator==(const Account&, const Account&) = default;
};

struct TicketReply {
  SecretText ticket;
};

struct Refusal {
  std::string message;
};

// POSTs `body` with Accept and Content-Type application/json, and Authorization "Bearer <token>"
// only when `token` is given (not owned; may be null). Reads the reply within 16,384 bytes whatever
// its status. A 2xx reply gives its body. Otherwise the text is the message of a Refusal record, or
// "Le serveur a refusé la demande (<status>)." when the body is not one; it comes back as
// CommandError::SignedOut for a 401 to a call that sent a token, else as CommandError::Refused.
// `deadline` shortens the HTTP client's two limits when it comes first (CommandError::Unreachable).
[[nodiscard]] common::CommandResult<net::Body> api_request(
    SecretText body, const ApiClient& api, std::string_view path, const SecretText* token,
    runtime::Deadline deadline = runtime::Deadline::never());

// api_request, then the 2xx body read as T (CommandError::UnreadableReply when it does not read).
// The body and the parsed copies of its strings are wiped.
template <typename T>
[[nodiscard]] common::CommandResult<T> api_call(SecretText body, const ApiClient& api, std::string_view path,
                                                const SecretText* token) {
  auto reply = api_request(std::move(body), api, path, token);
  if (!reply) {
    return fail(std::move(reply.error()));
  }
  auto record = json::parse_secret_as<T>(reply->view());
  if (!record) {
    return fail(common::CommandError::unreadable_reply());
  }
  return std::move(*record);
}

// "connexion" with {"username":…,"password":…}, both sent exactly as given; the body is built in
// wiped memory. The reply's username is the site's spelling.
[[nodiscard]] common::CommandResult<common::Session> sign_in(const ApiClient& api, std::string_view username,
                                                             const SecretText& password);

// "compte" with {}.
[[nodiscard]] common::CommandResult<Account> fetch_account(const ApiClient& api, const SecretText& token);

// "ticket" with {}: exactly 64 ASCII hexadecimal digits of either case, else
// CommandError::UnreadableReply (the refused ticket is wiped).
[[nodiscard]] common::CommandResult<SecretText> fetch_ticket(const ApiClient& api, const SecretText& token);

// "deconnexion" with {}: any 2xx reply read within the limit is a success, its body dropped. The
// sign-out at exit passes its own deadline.
[[nodiscard]] common::CommandResult<void> sign_out(const ApiClient& api, const SecretText& token,
                                                   runtime::Deadline deadline = runtime::Deadline::never());

// {"username":"…","eclats":N}, eclats null when absent (the key is always there).
[[nodiscard]] std::string account_to_json(const Account& account);

}  // namespace velmora::site

template <>
struct velmora::json::Record<velmora::site::Account> {
  static constexpr auto fields = std::make_tuple(json::field("username", &site::Account::username),
                                                 json::field("eclats", &site::Account::eclats));
};

template <>
struct velmora::json::Record<velmora::site::TicketReply> {
  static constexpr auto fields = std::make_tuple(json::field("ticket", &site::TicketReply::ticket));
};

template <>
struct velmora::json::Record<velmora::site::Refusal> {
  static constexpr auto fields = std::make_tuple(json::field("message", &site::Refusal::message));
};
