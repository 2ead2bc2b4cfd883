// The strict JSON reader and writer, and the record mapping every file format of the launcher is
// declared with. This header and secret_json.h (wiping what a parsed document holds) are the
// library's whole public surface.
//
// Reading is strict RFC 8259: a whole byte string holding one value, only space, tab, line feed and
// carriage return around it, no byte-order mark, strings of valid UTF-8 (escapes included,
// surrogate pairs joined, a lone surrogate refused), numbers as JSON writes them, at most 128
// levels of nesting. Faults carry a kind and a French description that names the fault and its
// line and column (both counted from 1; columns count bytes; only line feeds start a line). The
// wording of every fault is listed once, at the top of src/parse.cpp (syntax) and src/mapping.cpp
// (records and typed values).
//
// A record is declared once, by specialising Record<T> with its fields in order:
//
//   template <> struct json::Record<Blob> {
//     static constexpr auto fields = std::make_tuple(json::field("size", &Blob::size),
//                                                    json::field("sha256", &Blob::sha256));
//   };
//
// and is then read from an object (keys in any order, unknown keys skipped but fully validated, a
// field given twice refused, a missing required field refused) or from an array holding the values
// in field order (see Presence for how many elements are needed), and written as an object in field
// order by to_json. Mapping faults are of kind InvalidData and point at the offending value; a
// missing field at the object's closing brace, a repeated one at its second key, a wrong element
// count at the array's opening bracket.
//
// Threads: everything here is plain data and pure functions; any thread may parse, read and write.
// A Value or a Writer is used by one thread at a time (or shared read-only once built). Nothing
// throws except std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "velmora/base/result.h"

namespace velmora::json {

inline constexpr std::size_t kMaxDepth = 128;

enum class ErrorKind {
  UnexpectedEnd,  // the input ends inside a value, or is empty
  InvalidData,    // anything else: syntax, type, missing or repeated field, trailing bytes
};

struct Error {
  ErrorKind kind;
  std::string description;  // French, ends with the position: "…, ligne L, colonne C"
  std::size_t line = 0;
  std::size_t column = 0;
};

struct Position {
  std::size_t line = 1;
  std::size_t column = 1;
};

class Value;

struct Member;

// A parsed value, with where it starts and ends in the input (for the mapping's errors).
class Value {
 public:
  enum class Type { Null, Bool, Number, String, Array, Object };

  Value();
  ~Value();
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;

  [[nodiscard]] Type type() const { return type_; }
  [[nodiscard]] bool is_null() const { return type_ == Type::Null; }
  [[nodiscard]] Position begin() const { return {begin_line_, begin_column_}; }
  [[nodiscard]] Position end() const { return {end_line_, end_column_}; }  // just past the value

  // Preconditions: the matching type (called on another type they give false, "" or an empty list).
  [[nodiscard]] bool boolean() const;
  [[nodiscard]] std::string_view number_text() const;  // exactly as written
  [[nodiscard]] const std::string& string() const;     // decoded UTF-8
  [[nodiscard]] const std::vector<Value>& array() const;
  [[nodiscard]] const std::vector<Member>& object() const;  // in document order, repeats kept

 private:
  friend class Parser;
  void destroy() noexcept;
  void copy_from(const Value& other);
  void move_from(Value& other) noexcept;

  // Kept small (a manifest holds hundreds of thousands of values): one payload at a time, chosen by
  // type_, and positions in 32 bits (parse() refuses documents of 4 GiB or more).
  Type type_ = Type::Null;
  bool bool_ = false;
  std::uint32_t begin_line_ = 1;
  std::uint32_t begin_column_ = 1;
  std::uint32_t end_line_ = 1;
  std::uint32_t end_column_ = 1;
  union {
    std::string text_;  // Number: the text as written; String: the decoded text
    std::vector<Value> array_;
    std::vector<Member> object_;
  };
};

struct Member {
  std::string key;
  Position key_position;
  Value value;
};

// Parses a whole document.
[[nodiscard]] Result<Value, Error> parse(std::string_view bytes);

// Checks a whole document as parse() does, with the same faults, without keeping its values.
[[nodiscard]] Result<void, Error> validate(std::string_view bytes);

class Parser;

// Walks a document that validate() has accepted, one value after the other, so that a large
// document is mapped without a tree of all of it (parse_as_streaming). On any other input the
// steps are undefined. Keeps a view of the bytes, which must outlive it.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes);  // at the document's value
  ~Cursor();
  Cursor(Cursor&&) noexcept;
  Cursor& operator=(Cursor&&) noexcept;

  [[nodiscard]] Value::Type next_type() const;  // of the value at the cursor
  [[nodiscard]] Position position() const;      // where that value begins
  [[nodiscard]] Value value();                  // reads it whole
  void skip();                                  // passes it
  // Into the array or object at the cursor; then next_element() (true before each element, false
  // once past the closing bracket) or next_key() (reads each key, false once past the brace).
  void enter();
  [[nodiscard]] bool next_element();
  [[nodiscard]] bool next_key(std::string& key, Position& key_position);
  [[nodiscard]] Position closing() const;  // of the container last left
  // Elements of the array at the cursor, which stays where it is.
  [[nodiscard]] std::size_t count_elements() const;

 private:
  std::unique_ptr<Parser> parser_;
};

[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// An error at a place in the document, with the position appended to the description.
[[nodiscard]] Error error_at(ErrorKind kind, std::string_view what, Position where);

// The refusal of a record's field given twice, at its second key: "champ « name » en double". For
// readers that walk an object themselves and keep the mapping's rule.
[[nodiscard]] Error repeated_field(std::string_view name, Position second_key);

// ---- Writer -------------------------------------------------------------------------------

enum class Style {
  Compact,  // no white space at all
  Pretty,   // two-space indentation, "key": value, no final line break; empty containers as {} and []
};

// Builds one JSON text. Strings must be valid UTF-8; they are escaped only for the quotation
// mark, the backslash and control characters (\b \f \n \r \t, other controls as \u00xx with
// lower-case hexadecimal); everything else is written as it is.
class Writer {
 public:
  explicit Writer(Style style = Style::Compact);

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view name);
  Writer& string(std::string_view text);
  Writer& unsigned_integer(std::uint64_t n);
  Writer& integer(std::int64_t n);
  Writer& number(double d);  // shortest text that reads back the same; null for NaN and infinities
  Writer& boolean(bool b);
  Writer& null();
  // Appends an already formed JSON text as one value.
  Writer& raw(std::string_view json);

  template <typename T>
  Writer& value(const T& v);

  [[nodiscard]] const std::string& text() const { return out_; }
  [[nodiscard]] std::string take() { return std::move(out_); }
  // Forgets the text written so far but keeps the writer's place in the document (and the text's
  // capacity), so that a long document can be handed on in pieces instead of held whole.
  void clear_text() { out_.clear(); }

 private:
  void before_value();
  void newline_indent();

  Style style_;
  std::string out_;
  struct Level {
    bool is_object;
    bool empty;
  };
  std::vector<Level> levels_;
  bool after_key_ = false;
};

// Appends `text` to `out` as a JSON string, quotes included.
void write_string(std::string& out, std::string_view text);

// ---- Record mapping -------------------------------------------------------------------------

enum class Presence {
  Required,  // needed in both forms
  Optional,  // object form: may be missing (or null for std::optional); array form: the element must be there
  Omittable,  // may be missing in both forms: a shorter array leaves it (and those after it) at their default
};

template <typename C, typename M>
struct FieldDef {
  std::string_view name;
  M C::*member;
  Presence presence;
};

template <typename M>
struct is_optional : std::false_type {};
template <typename M>
struct is_optional<std::optional<M>> : std::true_type {};

// std::optional members default to Optional (null and absent both read as nullopt); all others to
// Required, and refuse null.
template <typename C, typename M>
constexpr FieldDef<C, M> field(std::string_view name, M C::*member) {
  return {name, member, is_optional<M>::value ? Presence::Optional : Presence::Required};
}
template <typename C, typename M>
constexpr FieldDef<C, M> field(std::string_view name, M C::*member, Presence presence) {
  return {name, member, presence};
}

enum class Forms { ObjectOrArray, ObjectOnly };

// Specialise with `static constexpr auto fields = std::make_tuple(field(...), ...);` and optionally
// `static constexpr Forms forms = Forms::ObjectOnly;`.
template <typename T>
struct Record;

// For types that are not records (or need their own rules): specialise with
//   static Result<T, Error> read(const Value&);
//   static void write(Writer&, const T&);
// Provided for bool, std::string, std::uint32_t, std::uint64_t, double, Value, std::vector<T>,
// std::optional<T> (null reads as nullopt and nullopt writes null), std::map<std::string, T> (an
// object; a repeated key: the later entry wins) and every Record; also for the other integer types
// (std::int64_t, std::uint8_t, …), float, and std::string_view (write only).
//
// Integers must be written as whole numbers in range: "0" and "18446744073709551615" read as
// std::uint64_t, while "18446744073709551616", "-1", "-0", "1.0" and "1e2" are refused. Floating-point
// types take any JSON number; one too small reads as zero, one too large is refused for double and
// reads as an infinity for float.
template <typename T, typename Enable = void>
struct Codec;

template <typename T>
[[nodiscard]] Result<T, Error> read(const Value& value);

// parse() then read<T>().
template <typename T>
[[nodiscard]] Result<T, Error> parse_as(std::string_view bytes);

// The same result and the same faults as parse_as, without the document's tree: the bytes are
// checked first (validate), then arrays, maps and records are mapped element by element, each
// other value read on its own. For large documents.
template <typename T>
[[nodiscard]] Result<T, Error> parse_as_streaming(std::string_view bytes);

template <typename T>
[[nodiscard]] std::string to_json(const T& value, Style style = Style::Compact);

}  // namespace velmora::json

#include "velmora/json/detail/record_impl.h"
