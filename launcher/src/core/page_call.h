// The one form in which both shells take page calls and send back replies and events.
//
// A call is one JSON object:
//   {"id": <integer>, "cmd": "<command>", "args": {…}, "key": "<text>"}
// "id" names the call where replies share one stream (the headless protocol); "key" is the window's
// key of the page's document. Other members are ignored. A member given twice is refused, as the
// JSON library refuses a record's field given twice.
//
// A reply is {"ok": <value>} for a command's value, {"error": {"kind": …, "message": …}} for its
// CommandError and {"error": "<text>"} for the shell's own error, with "id" first when the call
// has one; an event is {"event": "<name>", "payload": <value>}.
//
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/application.h"
#include "velmora/base/result.h"
#include "velmora/json/json.h"

namespace velmora::core {

struct PageCall {
  std::optional<std::string> id;  // the integer as written
  std::string command;
  json::Value args;  // the argument object; null when left out
  std::optional<std::string> key;
};

struct CallRefusal {
  std::optional<std::string> id;  // when it could be read, so that the refusal names its call
  std::string reason;             // French, for example "« cmd » texte attendu"
};

enum class CallId { Required, Ignored };

// Reads one call. A sign-in carries a password: the parsed document is wiped before this returns;
// `text` and the call's copy of the arguments are the caller's to wipe.
[[nodiscard]] Result<PageCall, CallRefusal> read_page_call(std::string_view text, CallId id);

// `id_json`: the JSON text written as "id" ("null" for a call whose id could not be read).
[[nodiscard]] std::string reply_json(const Reply& reply,
                                     std::optional<std::string_view> id_json = std::nullopt);
[[nodiscard]] std::string event_json(std::string_view event, std::string_view payload_json);

}  // namespace velmora::core
