// Session: the signed-in session {token, username}. It is the sign-in reply of the account API and
// the secret kept in the credential store, both in the same JSON record: an object with the keys
// token and username (any order, other keys skipped, a key twice refused) or an array of exactly
// those two strings; both required, neither may be null.
//
// A plain value, copied freely (the credential store is given a copy); each copy wipes its own
// token when it is dropped. The token is never logged and never sent to the page.
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "velmora/base/result.h"
#include "velmora/base/secret_text.h"
#include "velmora/json/json.h"
#include "velmora/json/secret_json.h"

namespace velmora::common {

struct Session {
  SecretText token;
  std::string username;

  friend bool operator==(const Session&, const Session&) = default;
};

// The compact form {"token":"…","username":"…"}, written straight into wiped memory.
[[nodiscard]] SecretText session_to_json(const Session& session);

// Reads either form; the parsed copies of the document's strings are wiped.
[[nodiscard]] Result<Session, json::Error> session_from_json(std::string_view text);

}  // namespace velmora::common

template <>
struct velmora::json::Record<velmora::common::Session> {
  static constexpr auto fields = std::make_tuple(json::field("token", &common::Session::token),
                                                 json::field("username", &common::Session::username));
};
