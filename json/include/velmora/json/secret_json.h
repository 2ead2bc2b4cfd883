// JSON for secrets: a Codec for SecretText, a string escaper that writes into wiped memory, and a
// reader that wipes the strings of the parsed document once the record has been taken out of it.
//
// json::Writer builds into an ordinary std::string, and json::Value keeps every decoded string in
// one; neither is wiped when freed. Documents that carry a password, token or ticket therefore go
// through append_json_string (writing) and parse_secret_as (reading). What cannot be avoided: the
// parser's own partial values when a document fails to parse are freed unwiped.
//
// Plain functions of values; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "velmora/base/result.h"
#include "velmora/base/secret_text.h"
#include "velmora/json/json.h"

namespace velmora::json {

// Read from a JSON string (null refused). Writing goes through json::Writer, whose buffer is not
// wiped: use it only where the JSON text is not kept, or write with append_json_string instead.
template <>
struct Codec<SecretText> {
  static Result<SecretText, Error> read(const Value& value) {
    if (value.type() != Value::Type::String) {
      return fail(detail::type_error(value, "texte"));
    }
    return SecretText(value.string());
  }
  static void write(Writer& writer, const SecretText& text) { writer.string(text.view()); }
};

// Appends `text` as a JSON string, quotes included, escaped exactly as json::Writer escapes: the
// quotation mark, the backslash, \b \f \n \r \t, other controls as \u00xx in lower case.
inline void append_json_string(SecretText& out, std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        if (byte < 0x20) {
          const char escape[6] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
          out.append(std::string_view(escape, sizeof escape));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

// Overwrites every string (keys included) of a parsed document with zeros, over its capacity.
// The document is ours and not const, so writing through the reader's const accessors is sound.
inline void wipe_strings(json::Value& value) noexcept {
  const auto wipe = [](const std::string& text) {
    auto& owned = const_cast<std::string&>(text);
    secure_zero(owned.data(), owned.capacity());
  };
  switch (value.type()) {
    case json::Value::Type::String:
      wipe(value.string());
      break;
    case json::Value::Type::Array:
      for (const json::Value& element : value.array()) {
        wipe_strings(const_cast<json::Value&>(element));
      }
      break;
    case json::Value::Type::Object:
      for (const json::Member& member : value.object()) {
        wipe(member.key);
        wipe_strings(const_cast<json::Value&>(member.value));
      }
      break;
    default:
      break;
  }
}

// Wipes a document's strings when it goes, on every path out of the scope that holds it.
class WipedOnExit {
 public:
  explicit WipedOnExit(json::Value& value) : value_(value) {}
  WipedOnExit(const WipedOnExit&) = delete;
  WipedOnExit& operator=(const WipedOnExit&) = delete;
  ~WipedOnExit() { wipe_strings(value_); }

 private:
  json::Value& value_;
};

// json::parse_as, then the document's strings are wiped whether or not the record read.
template <typename T>
[[nodiscard]] Result<T, json::Error> parse_secret_as(std::string_view bytes) {
  auto document = json::parse(bytes);
  if (!document) {
    return fail(std::move(document.error()));
  }
  const WipedOnExit wipe(*document);
  return json::read<T>(*document);
}

}  // namespace velmora::json
