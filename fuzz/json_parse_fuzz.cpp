// Fuzzes the strict JSON reader, the writer and the record mapping.
//
// For every input: parse it. A refusal must carry a position inside the input and a description
// ending with that position. An accepted document must write back compactly, re-parse, and write
// identically again (also in the pretty form); every decoded string must be valid UTF-8; every
// strict prefix of it that is refused must be refused as an unexpected end. The document is also
// mapped into a small record, whose own writing must read back to the same text, and the streamed
// reading (validate, then parse_as_streaming) must give what parse and parse_as give.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/json/json.h"

namespace {

namespace json = velmora::json;

struct Inner {
  std::string name;
  std::optional<std::uint32_t> count;
};

struct Outer {
  std::uint64_t size = 0;
  std::string sha256;
  std::vector<double> values;
  std::map<std::string, Inner> files;
  bool flag = false;
  std::optional<Inner> extra;
};

struct ObjectOnly {
  std::int64_t n = 0;
  json::Value raw;
};

}  // namespace

template <>
struct velmora::json::Record<Inner> {
  static constexpr auto fields = std::make_tuple(field("name", &Inner::name), field("count", &Inner::count));
};
template <>
struct velmora::json::Record<Outer> {
  static constexpr auto fields = std::make_tuple(
      field("size", &Outer::size), field("sha256", &Outer::sha256), field("values", &Outer::values),
      field("files", &Outer::files), field("flag", &Outer::flag, Presence::Optional),
      field("extra", &Outer::extra, Presence::Omittable));
};
template <>
struct velmora::json::Record<ObjectOnly> {
  static constexpr auto fields = std::make_tuple(field("n", &ObjectOnly::n), field("raw", &ObjectOnly::raw));
  static constexpr Forms forms = Forms::ObjectOnly;
};

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "json_parse_fuzz: %s\n", what);
    std::abort();
  }
}

void check_error(const json::Error& error) {
  check(error.line >= 1 && error.column >= 1, "position counts from 1");
  const std::string suffix =
      ", ligne " + std::to_string(error.line) + ", colonne " + std::to_string(error.column);
  check(error.description.size() > suffix.size() &&
            error.description.compare(error.description.size() - suffix.size(), suffix.size(), suffix) == 0,
        "description ends with the position");
  check(json::is_valid_utf8(error.description), "description is UTF-8");
}

void check_strings(const json::Value& value) {
  switch (value.type()) {
    case json::Value::Type::String:
      check(json::is_valid_utf8(value.string()), "decoded string is UTF-8");
      break;
    case json::Value::Type::Array:
      for (const json::Value& element : value.array()) {
        check_strings(element);
      }
      break;
    case json::Value::Type::Object:
      for (const json::Member& member : value.object()) {
        check(json::is_valid_utf8(member.key), "decoded key is UTF-8");
        check_strings(member.value);
      }
      break;
    default:
      break;
  }
}

bool no_white_space_outside_strings(std::string_view text) {
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      return false;
    }
  }
  return true;
}

template <typename T>
void check_record(std::string_view bytes) {
  const auto record = json::parse_as<T>(bytes);
  const auto streamed = json::parse_as_streaming<T>(bytes);
  check(streamed.has_value() == record.has_value() &&
            (record ? json::to_json(*streamed) == json::to_json(*record)
                    : streamed.error().description == record.error().description &&
                          streamed.error().kind == record.error().kind),
        "the streamed reading agrees with the tree mapping");
  if (!record) {
    check_error(record.error());
    return;
  }
  const std::string text = json::to_json(*record);
  const auto again = json::parse_as<T>(text);
  check(again.has_value(), "a written record reads back");
  check(json::to_json(*again) == text, "a record writes identically twice");
  const std::string pretty = json::to_json(*record, json::Style::Pretty);
  const auto from_pretty = json::parse_as<T>(pretty);
  check(from_pretty.has_value() && json::to_json(*from_pretty) == text,
        "the pretty form reads back the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto value = json::parse(bytes);
  const auto checked = json::validate(bytes);
  check(checked.has_value() == value.has_value() &&
            (value || checked.error().description == value.error().description),
        "validate agrees with parse");
  if (!value) {
    check_error(value.error());
    check(value.error().line <= size + 1 && value.error().column <= size + 1, "position within the input");
    return 0;
  }
  check_strings(*value);

  const std::string compact = json::to_json(*value);
  const auto reparsed = json::parse(compact);
  check(reparsed.has_value(), "compact output re-parses");
  check(json::to_json(*reparsed) == compact, "compact output writes identically");
  check(no_white_space_outside_strings(compact), "compact output has no white space");

  const std::string pretty = json::to_json(*value, json::Style::Pretty);
  const auto from_pretty = json::parse(pretty);
  check(from_pretty.has_value(), "pretty output re-parses");
  check(json::to_json(*from_pretty) == compact, "pretty output holds the same document");

  // A strict prefix of an accepted document is accepted or ends too early, never anything else.
  for (const std::size_t cut : {size / 2, size - 1}) {
    if (cut < size) {
      const auto prefix = json::parse(bytes.substr(0, cut));
      check(prefix.has_value() || prefix.error().kind == json::ErrorKind::UnexpectedEnd,
            "a cut document is an unexpected end");
    }
  }

  check_record<Outer>(bytes);
  check_record<ObjectOnly>(bytes);
  check_record<std::map<std::string, std::optional<std::uint64_t>>>(bytes);
  return 0;
}
