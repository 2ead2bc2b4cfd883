// Templates of json.h: the codecs of the basic types and the record mapping. Included by json.h
// only; include that header instead.
#pragma once

#include <array>
#include <limits>

namespace velmora::json {

namespace detail {

template <typename T, typename = void>
struct is_record : std::false_type {};
template <typename T>
struct is_record<T, std::void_t<decltype(Record<T>::fields)>> : std::true_type {};

template <typename T, typename = void>
struct record_forms {
  static constexpr Forms value = Forms::ObjectOrArray;
};
template <typename T>
struct record_forms<T, std::void_t<decltype(Record<T>::forms)>> {
  static constexpr Forms value = Record<T>::forms;
};

// The integer types read as numbers: all but bool and the character types (std::int8_t and
// std::uint8_t, being signed and unsigned char, are numbers).
template <typename T>
inline constexpr bool is_integer_v =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
    !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> &&
    !std::is_same_v<T, char32_t>;

// The mapping's fault descriptions, worded once in src/mapping.cpp (with repeated_field, declared in
// json.h). Each points at the offending value (a missing field: at the object's closing brace).
[[nodiscard]] Error type_error(const Value& value, std::string_view expected);  // "type invalide : … attendu"
[[nodiscard]] Error missing_field(std::string_view name, const Value& object);
[[nodiscard]] Error array_length(const Value& array, std::size_t min, std::size_t max);
// The same faults for a value only known by where it begins (a missing field: where the closing
// brace stands; an array: its element count), for the streamed reading.
[[nodiscard]] Error type_error_at(Position begin, std::string_view expected);
[[nodiscard]] Error missing_field_at(std::string_view name, Position closing_brace);
[[nodiscard]] Error array_length_at(Position begin, std::size_t count, std::size_t min, std::size_t max);

// Whole numbers within [0, max] / [min, max]; any JSON number for the floating-point ones.
[[nodiscard]] Result<std::uint64_t, Error> read_unsigned(const Value& value, std::uint64_t max);
[[nodiscard]] Result<std::int64_t, Error> read_signed(const Value& value, std::int64_t min, std::int64_t max);
[[nodiscard]] Result<double, Error> read_double(const Value& value);
[[nodiscard]] Result<float, Error> read_float(const Value& value);

// Writes a parsed value again (numbers as they were written).
void write_value(Writer& writer, const Value& value);

// The shortest text that reads back as the same float (not as the same double); null when not finite.
void write_float(Writer& writer, float f);

}  // namespace detail

// ---- Codecs of the basic types --------------------------------------------------------------

template <>
struct Codec<bool> {
  static Result<bool, Error> read(const Value& value) {
    if (value.type() != Value::Type::Bool) {
      return fail(detail::type_error(value, "booléen"));
    }
    return value.boolean();
  }
  static void write(Writer& writer, bool b) { writer.boolean(b); }
};

template <>
struct Codec<std::string> {
  static Result<std::string, Error> read(const Value& value) {
    if (value.type() != Value::Type::String) {
      return fail(detail::type_error(value, "texte"));
    }
    return value.string();
  }
  static void write(Writer& writer, std::string_view text) { writer.string(text); }
};

// Write only: a view cannot outlive the parsed document it would point into.
template <>
struct Codec<std::string_view> {
  static void write(Writer& writer, std::string_view text) { writer.string(text); }
};

// Every integer type (std::uint32_t and std::uint64_t among them): a JSON number written as a whole
// number (no fraction, no exponent, unsigned ones without a minus sign) within the type's range.
template <typename T>
struct Codec<T, std::enable_if_t<detail::is_integer_v<T>>> {
  static Result<T, Error> read(const Value& value) {
    if constexpr (std::is_unsigned_v<T>) {
      auto n = detail::read_unsigned(value, std::numeric_limits<T>::max());
      if (!n) {
        return fail(std::move(n.error()));
      }
      return static_cast<T>(*n);
    } else {
      auto n = detail::read_signed(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
      if (!n) {
        return fail(std::move(n.error()));
      }
      return static_cast<T>(*n);
    }
  }
  static void write(Writer& writer, T n) {
    if constexpr (std::is_unsigned_v<T>) {
      writer.unsigned_integer(n);
    } else {
      writer.integer(n);
    }
  }
};

// Any JSON number; a magnitude too large for the type is refused, one too small reads as zero.
template <>
struct Codec<double> {
  static Result<double, Error> read(const Value& value) { return detail::read_double(value); }
  static void write(Writer& writer, double d) { writer.number(d); }
};

template <>
struct Codec<float> {
  static Result<float, Error> read(const Value& value) { return detail::read_float(value); }
  static void write(Writer& writer, float f) { detail::write_float(writer, f); }
};

// Any value, kept as parsed; written back as it was read.
template <>
struct Codec<Value> {
  static Result<Value, Error> read(const Value& value) { return value; }
  static void write(Writer& writer, const Value& value) { detail::write_value(writer, value); }
};

template <typename T>
struct Codec<std::optional<T>> {
  static Result<std::optional<T>, Error> read(const Value& value) {
    if (value.is_null()) {
      return std::optional<T>{};
    }
    auto inner = Codec<T>::read(value);
    if (!inner) {
      return fail(std::move(inner.error()));
    }
    return std::optional<T>{std::move(*inner)};
  }
  static void write(Writer& writer, const std::optional<T>& value) {
    if (value) {
      Codec<T>::write(writer, *value);
    } else {
      writer.null();
    }
  }
};

template <typename T, typename A>
struct Codec<std::vector<T, A>> {
  static Result<std::vector<T, A>, Error> read(const Value& value) {
    if (value.type() != Value::Type::Array) {
      return fail(detail::type_error(value, "tableau"));
    }
    std::vector<T, A> out;
    out.reserve(value.array().size());
    for (const Value& element : value.array()) {
      auto item = Codec<T>::read(element);
      if (!item) {
        return fail(std::move(item.error()));
      }
      out.push_back(std::move(*item));
    }
    return out;
  }
  static void write(Writer& writer, const std::vector<T, A>& value) {
    writer.begin_array();
    for (const auto& element : value) {
      Codec<T>::write(writer, element);
    }
    writer.end_array();
  }
};

// An object from text keys to values; when a key is repeated the later entry wins. Written in the
// map's order.
template <typename T, typename C, typename A>
struct Codec<std::map<std::string, T, C, A>> {
  static Result<std::map<std::string, T, C, A>, Error> read(const Value& value) {
    if (value.type() != Value::Type::Object) {
      return fail(detail::type_error(value, "objet"));
    }
    std::map<std::string, T, C, A> out;
    for (const Member& member : value.object()) {
      auto item = Codec<T>::read(member.value);
      if (!item) {
        return fail(std::move(item.error()));
      }
      out.insert_or_assign(member.key, std::move(*item));
    }
    return out;
  }
  static void write(Writer& writer, const std::map<std::string, T, C, A>& value) {
    writer.begin_object();
    for (const auto& [key, item] : value) {
      writer.key(key);
      Codec<T>::write(writer, item);
    }
    writer.end_object();
  }
};

// ---- Records ------------------------------------------------------------------------------------

namespace detail {

// What both mappings of a record need to know of its fields.
template <typename T>
struct RecordShape {
  using Fields = std::remove_cv_t<std::remove_reference_t<decltype(Record<T>::fields)>>;
  static constexpr std::size_t kCount = std::tuple_size_v<Fields>;
  using Indices = std::make_index_sequence<kCount>;

  template <std::size_t I>
  using MemberType = std::remove_cv_t<
      std::remove_reference_t<decltype(std::declval<T&>().*(std::get<I>(Record<T>::fields).member))>>;

  template <std::size_t... I>
  static constexpr std::size_t min_elements(std::index_sequence<I...>) {
    std::size_t min = 0;
    ((std::get<I>(Record<T>::fields).presence != Presence::Omittable ? (min = I + 1) : min), ...);
    return min;
  }
  // Elements an array form needs: up to the last field that cannot be left out.
  static constexpr std::size_t kMinElements = min_elements(Indices{});

  // Puts a field's reading into `out`, or its fault into `error`; false on a fault.
  template <std::size_t I>
  static bool store(T& out, Result<MemberType<I>, Error> item, std::optional<Error>& error) {
    if (!item) {
      error = std::move(item.error());
      return false;
    }
    out.*(std::get<I>(Record<T>::fields).member) = std::move(*item);
    return true;
  }
};

}  // namespace detail

template <typename T>
struct Codec<T, std::enable_if_t<detail::is_record<T>::value>> {
 private:
  using Shape = detail::RecordShape<T>;
  static constexpr std::size_t kCount = Shape::kCount;
  static constexpr std::size_t kMinElements = Shape::kMinElements;
  using Indices = typename Shape::Indices;
  template <std::size_t I>
  using MemberType = typename Shape::template MemberType<I>;

  template <std::size_t I>
  static bool read_into(T& out, const Value& value, std::optional<Error>& error) {
    return Shape::template store<I>(out, Codec<MemberType<I>>::read(value), error);
  }

  // Reads `member` into its field when its key is that field's name; true when the key matched.
  template <std::size_t I>
  static bool match(T& out, const Member& member, std::array<bool, kCount>& seen,
                    std::optional<Error>& error) {
    const auto& def = std::get<I>(Record<T>::fields);
    if (member.key != def.name) {
      return false;
    }
    if (seen[I]) {
      error = repeated_field(def.name, member.key_position);
      return true;
    }
    seen[I] = true;
    read_into<I>(out, member.value, error);
    return true;
  }

  template <std::size_t... I>
  static Result<T, Error> read_object(const Value& value, std::index_sequence<I...>) {
    T out{};
    [[maybe_unused]] std::array<bool, kCount> seen{};
    std::optional<Error> error;
    for ([[maybe_unused]] const Member& member : value.object()) {
      static_cast<void>((match<I>(out, member, seen, error) || ...));
      if (error) {
        return fail(std::move(*error));
      }
    }
    // The first required field missing, in field order.
    static_cast<void>(
        ((!error && std::get<I>(Record<T>::fields).presence == Presence::Required && !seen[I]
              ? (error = detail::missing_field(std::get<I>(Record<T>::fields).name, value), true)
              : false) ||
         ...));
    if (error) {
      return fail(std::move(*error));
    }
    return out;
  }

  template <std::size_t... I>
  static Result<T, Error> read_array(const Value& value, std::index_sequence<I...>) {
    const std::vector<Value>& elements = value.array();
    if (elements.size() < kMinElements || elements.size() > kCount) {
      return fail(detail::array_length(value, kMinElements, kCount));
    }
    T out{};
    std::optional<Error> error;
    static_cast<void>(((I < elements.size() ? read_into<I>(out, elements[I], error) : true) && ...));
    if (error) {
      return fail(std::move(*error));
    }
    return out;
  }

  template <std::size_t... I>
  static void write_fields(Writer& writer, const T& value, std::index_sequence<I...>) {
    ((writer.key(std::get<I>(Record<T>::fields).name),
      Codec<MemberType<I>>::write(writer, value.*(std::get<I>(Record<T>::fields).member))),
     ...);
  }

 public:
  static Result<T, Error> read(const Value& value) {
    if (value.type() == Value::Type::Object) {
      return read_object(value, Indices{});
    }
    if constexpr (detail::record_forms<T>::value == Forms::ObjectOrArray) {
      if (value.type() == Value::Type::Array) {
        return read_array(value, Indices{});
      }
      return fail(detail::type_error(value, "objet ou tableau"));
    } else {
      return fail(detail::type_error(value, "objet"));
    }
  }

  static void write(Writer& writer, const T& value) {
    writer.begin_object();
    write_fields(writer, value, Indices{});
    writer.end_object();
  }
};

// ---- Streamed reading ------------------------------------------------------------------------
//
// parse_as_streaming's mapping, over a Cursor on a document already checked: containers are read
// element by element; every other value is read whole and mapped by its Codec. It walks the
// document in the order the tree mapping does, so the first fault found is the same.

namespace detail {

template <typename T, typename = void>
struct Streamed {
  static Result<T, Error> read(Cursor& cursor) {
    const Value value = cursor.value();
    return Codec<T>::read(value);
  }
};

template <typename T>
struct Streamed<std::optional<T>, void> {
  static Result<std::optional<T>, Error> read(Cursor& cursor) {
    if (cursor.next_type() == Value::Type::Null) {
      cursor.skip();
      return std::optional<T>{};
    }
    auto inner = Streamed<T>::read(cursor);
    if (!inner) {
      return fail(std::move(inner.error()));
    }
    return std::optional<T>{std::move(*inner)};
  }
};

template <typename T, typename A>
struct Streamed<std::vector<T, A>, void> {
  static Result<std::vector<T, A>, Error> read(Cursor& cursor) {
    if (cursor.next_type() != Value::Type::Array) {
      return fail(type_error_at(cursor.position(), "tableau"));
    }
    std::vector<T, A> out;
    out.reserve(cursor.count_elements());
    cursor.enter();
    while (cursor.next_element()) {
      auto item = Streamed<T>::read(cursor);
      if (!item) {
        return fail(std::move(item.error()));
      }
      out.push_back(std::move(*item));
    }
    return out;
  }
};

template <typename T, typename C, typename A>
struct Streamed<std::map<std::string, T, C, A>, void> {
  static Result<std::map<std::string, T, C, A>, Error> read(Cursor& cursor) {
    if (cursor.next_type() != Value::Type::Object) {
      return fail(type_error_at(cursor.position(), "objet"));
    }
    std::map<std::string, T, C, A> out;
    std::string key;
    Position key_position;
    cursor.enter();
    while (cursor.next_key(key, key_position)) {
      auto item = Streamed<T>::read(cursor);
      if (!item) {
        return fail(std::move(item.error()));
      }
      out.insert_or_assign(key, std::move(*item));
    }
    return out;
  }
};

template <typename T>
struct Streamed<T, std::enable_if_t<is_record<T>::value>> {
 private:
  using Shape = RecordShape<T>;
  static constexpr std::size_t kCount = Shape::kCount;
  static constexpr std::size_t kMinElements = Shape::kMinElements;
  using Indices = typename Shape::Indices;
  template <std::size_t I>
  using MemberType = typename Shape::template MemberType<I>;

  template <std::size_t I>
  static bool read_into(T& out, Cursor& cursor, std::optional<Error>& error) {
    return Shape::template store<I>(out, Streamed<MemberType<I>>::read(cursor), error);
  }

  template <std::size_t I>
  static bool match(T& out, std::string_view key, Position key_position, Cursor& cursor,
                    std::array<bool, kCount>& seen, std::optional<Error>& error) {
    const auto& def = std::get<I>(Record<T>::fields);
    if (key != def.name) {
      return false;
    }
    if (seen[I]) {
      error = repeated_field(def.name, key_position);
      return true;
    }
    seen[I] = true;
    read_into<I>(out, cursor, error);
    return true;
  }

  template <std::size_t... I>
  static Result<T, Error> read_object(Cursor& cursor, std::index_sequence<I...>) {
    T out{};
    [[maybe_unused]] std::array<bool, kCount> seen{};
    std::optional<Error> error;
    std::string key;
    Position key_position;
    cursor.enter();
    while (cursor.next_key(key, key_position)) {
      const bool matched = (match<I>(out, key, key_position, cursor, seen, error) || ...);
      if (error) {
        return fail(std::move(*error));
      }
      if (!matched) {
        cursor.skip();
      }
    }
    static_cast<void>(
        ((!error && std::get<I>(Record<T>::fields).presence == Presence::Required && !seen[I]
              ? (error = missing_field_at(std::get<I>(Record<T>::fields).name, cursor.closing()), true)
              : false) ||
         ...));
    if (error) {
      return fail(std::move(*error));
    }
    return out;
  }

  template <std::size_t... I>
  static Result<T, Error> read_array(Cursor& cursor, std::index_sequence<I...>) {
    const std::size_t count = cursor.count_elements();
    if (count < kMinElements || count > kCount) {
      return fail(array_length_at(cursor.position(), count, kMinElements, kCount));
    }
    T out{};
    std::optional<Error> error;
    cursor.enter();
    static_cast<void>(
        ((I < count ? (static_cast<void>(cursor.next_element()), read_into<I>(out, cursor, error)) : true) &&
         ...));
    if (error) {
      return fail(std::move(*error));
    }
    static_cast<void>(cursor.next_element());  // past the closing bracket
    return out;
  }

 public:
  static Result<T, Error> read(Cursor& cursor) {
    const Value::Type type = cursor.next_type();
    if (type == Value::Type::Object) {
      return read_object(cursor, Indices{});
    }
    if constexpr (record_forms<T>::value == Forms::ObjectOrArray) {
      if (type == Value::Type::Array) {
        return read_array(cursor, Indices{});
      }
      return fail(type_error_at(cursor.position(), "objet ou tableau"));
    } else {
      return fail(type_error_at(cursor.position(), "objet"));
    }
  }
};

}  // namespace detail

// ---- Entry points -------------------------------------------------------------------------------

template <typename T>
Writer& Writer::value(const T& v) {
  Codec<T>::write(*this, v);
  return *this;
}

template <typename T>
Result<T, Error> read(const Value& value) {
  return Codec<T>::read(value);
}

template <typename T>
Result<T, Error> parse_as(std::string_view bytes) {
  auto document = parse(bytes);
  if (!document) {
    return fail(std::move(document.error()));
  }
  return Codec<T>::read(*document);
}

template <typename T>
Result<T, Error> parse_as_streaming(std::string_view bytes) {
  if (auto checked = validate(bytes); !checked) {
    return fail(std::move(checked.error()));
  }
  Cursor cursor(bytes);
  return detail::Streamed<T>::read(cursor);
}

template <typename T>
std::string to_json(const T& value, Style style) {
  Writer writer(style);
  Codec<T>::write(writer, value);
  return writer.take();
}

}  // namespace velmora::json
