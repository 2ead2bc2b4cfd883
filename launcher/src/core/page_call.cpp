/*
 * Reads a page call from JSON text and writes replies and events back as JSON. read_page_call
 * looks only at the members id, cmd, args and key and ignores the rest. It refuses a repeated
 * member or a repeated argument, and it keeps a readable id in each refusal so the error can still
 * be matched to its call. reply_json and event_json insert text that is already JSON raw.
 */
#include "core/page_call.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>

#include "velmora/json/secret_json.h"

namespace velmora::core {

namespace {

bool is_integer(const json::Value& value) {
  // An id counts as an integer by its text alone: 7 and -3 pass, 7.0 and 1e2 do not.
  return value.type() == json::Value::Type::Number &&
         value.number_text().find_first_of(".eE") == std::string_view::npos;
}

// The first argument given a second time, in the order of the text.
std::optional<json::Error> repeated_argument(const json::Value& args) {
  std::unordered_set<std::string_view> seen;
  for (const json::Member& member : args.object()) {
    if (!seen.insert(member.key).second) {
      return json::repeated_field(member.key, member.key_position);
    }
  }
  return std::nullopt;
}

}  // namespace

Result<PageCall, CallRefusal> read_page_call(std::string_view text, CallId id) {
  auto parsed = json::parse(text);
  if (!parsed) {
    return fail(CallRefusal{std::nullopt, std::move(parsed.error().description)});
  }
  // The parsed tree is wiped on every path out of this function, refusals included.
  const json::WipedOnExit wipe(*parsed);
  if (parsed->type() != json::Value::Type::Object) {
    return fail(CallRefusal{std::nullopt, "objet attendu"});
  }
  constexpr std::array<std::string_view, 4> kMembers = {"id", "cmd", "args", "key"};
  std::array<const json::Value*, kMembers.size()> found{};
  std::optional<json::Error> repeated;
  bool id_repeated = false;
  for (const json::Member& member : parsed->object()) {
    const auto known = std::find(kMembers.begin(), kMembers.end(), member.key);
    if (known == kMembers.end()) {
      continue;
    }
    const auto i = static_cast<std::size_t>(known - kMembers.begin());
    // For a repeated known member, the first occurrence is kept and only the first repeat's
    // position is reported. A repeated id also keeps the id out of the refusal.
    if (found[i] != nullptr) {
      if (!repeated) {
        repeated = json::repeated_field(member.key, member.key_position);
      }
      id_repeated = id_repeated || i == 0;
      continue;
    }
    found[i] = &member.value;
  }
  const auto [id_value, cmd, args, key] = found;
  PageCall call;
  // For {"id":1,"id":2} the refusal therefore carries no id.
  if (id_value != nullptr && !id_repeated && is_integer(*id_value)) {
    call.id = std::string(id_value->number_text());
  }
  if (repeated) {
    return fail(CallRefusal{call.id, std::move(repeated->description)});
  }
  // When an id is required, a missing or non-integer id is refused without one, before cmd is
  // checked.
  if (id == CallId::Required && !call.id) {
    return fail(CallRefusal{std::nullopt, "« id » entier attendu"});
  }
  if (cmd == nullptr || cmd->type() != json::Value::Type::String) {
    return fail(CallRefusal{call.id, "« cmd » texte attendu"});
  }
  // A null args counts as absent and passes these checks, but it is still stored in call.args
  // below.
  if (args != nullptr && !args->is_null() && args->type() != json::Value::Type::Object) {
    return fail(CallRefusal{call.id, "« args » objet attendu"});
  }
  if (args != nullptr && !args->is_null()) {
    if (auto repeated_in_args = repeated_argument(*args)) {
      return fail(CallRefusal{call.id, std::move(repeated_in_args->description)});
    }
  }
  call.command = cmd->string();
  if (args != nullptr) {
    call.args = *args;
  }
  // A key that is not a string is dropped without a refusal.
  if (key != nullptr && key->type() == json::Value::Type::String) {
    call.key = key->string();
  }
  return call;
}

std::string reply_json(const Reply& reply, std::optional<std::string_view> id_json) {
  json::Writer writer;
  writer.begin_object();
  if (id_json) {
    writer.key("id").raw(*id_json);
  }
  // A success reply is already JSON text and goes in unescaped. A command error serializes itself,
  // and a shell error is plain text written as a quoted string.
  if (const auto* ok = std::get_if<std::string>(&reply)) {
    writer.key("ok").raw(*ok);
  } else if (const auto* error = std::get_if<common::CommandError>(&reply)) {
    writer.key("error").raw(error->to_json());
  } else {
    writer.key("error").string(std::get<ShellError>(reply).text);
  }
  return writer.end_object().take();
}

std::string event_json(std::string_view event, std::string_view payload_json) {
  json::Writer writer;
  writer.begin_object().key("event").string(event).key("payload").raw(payload_json);
  return writer.end_object().take();
}

}  // namespace velmora::core
