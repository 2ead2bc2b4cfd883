/*
 * Writes a Session as compact JSON into wiped memory and reads it back through the secret-aware
 * record parser.
 */
#include "common/session.h"

namespace velmora::common {

SecretText session_to_json(const Session& session) {
  SecretText out;
  // Reserves the 22 characters of keys, colons, commas and braces and the four quotes up front.
  // Escaped characters can still grow the buffer.
  out.reserve(session.token.size() + session.username.size() + 32);
  out.append("{\"token\":");
  json::append_json_string(out, session.token.view());
  out.append(",\"username\":");
  json::append_json_string(out, session.username);
  out.push_back('}');
  return out;
}

Result<Session, json::Error> session_from_json(std::string_view text) {
  return json::parse_secret_as<Session>(text);
}

}  // namespace velmora::common
