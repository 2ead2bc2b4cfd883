// The record mapping's fault descriptions and number conversions (see detail/record_impl.h).
//
//   type invalide : {booléen|texte|entier|entier non signé|nombre|tableau|objet|objet ou tableau} attendu
//   nombre hors limites ({min} à {max})              a whole number outside the field's range
//   nombre hors limites                              a number too large for a double
//   champ « name » en double                         at the second key
//   champ « name » manquant                          at the object's closing brace
//   tableau de N éléments, M attendus                at the array's opening bracket ("M à K" for a range)
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "velmora/json/json.h"

namespace velmora::json::detail {

namespace {

Error invalid_at(std::string_view what, Position where) {
  return error_at(ErrorKind::InvalidData, what, where);
}

std::string elements(std::size_t n) {
  return fmt::format("{} {}", n, n > 1 ? "éléments" : "élément");
}

// Splits a JSON number (grammar already checked) into its parts.
struct NumberParts {
  bool negative = false;
  std::string_view integer;  // digits before any fraction
  bool whole = true;         // no fraction, no exponent
};

NumberParts split(std::string_view text) {
  NumberParts parts;
  if (!text.empty() && text.front() == '-') {
    parts.negative = true;
    text.remove_prefix(1);
  }
  const std::size_t cut = text.find_first_of(".eE");
  parts.integer = text.substr(0, cut);
  parts.whole = cut == std::string_view::npos;
  return parts;
}

}  // namespace

Error type_error_at(Position begin, std::string_view expected) {
  return invalid_at(fmt::format("type invalide : {} attendu", expected), begin);
}

Error type_error(const Value& value, std::string_view expected) {
  return type_error_at(value.begin(), expected);
}

Error missing_field_at(std::string_view name, Position closing_brace) {
  return invalid_at(fmt::format("champ « {} » manquant", name), closing_brace);
}

Error missing_field(std::string_view name, const Value& object) {
  Position closing = object.end();
  if (closing.column > 1) {
    closing.column -= 1;  // end() is just past the closing brace, which stands on that same line
  }
  return missing_field_at(name, closing);
}

Error array_length_at(Position begin, std::size_t count, std::size_t min, std::size_t max) {
  const std::string expected = min == max ? fmt::format("{} attendu{}", max, max > 1 ? "s" : "")
                                          : fmt::format("{} à {} attendus", min, max);
  return invalid_at(fmt::format("tableau de {}, {}", elements(count), expected), begin);
}

Error array_length(const Value& array, std::size_t min, std::size_t max) {
  return array_length_at(array.begin(), array.array().size(), min, max);
}

Result<std::uint64_t, Error> read_unsigned(const Value& value, std::uint64_t max) {
  if (value.type() != Value::Type::Number) {
    return fail(type_error(value, "entier non signé"));
  }
  const NumberParts parts = split(value.number_text());
  if (!parts.whole || (parts.negative && parts.integer == "0")) {
    return fail(type_error(value, "entier non signé"));
  }
  std::uint64_t n = 0;
  const auto [end, ec] =
      std::from_chars(parts.integer.data(), parts.integer.data() + parts.integer.size(), n);
  if (parts.negative || ec != std::errc{} || end != parts.integer.data() + parts.integer.size() || n > max) {
    return fail(invalid_at(fmt::format("nombre hors limites (0 à {})", max), value.begin()));
  }
  return n;
}

Result<std::int64_t, Error> read_signed(const Value& value, std::int64_t min, std::int64_t max) {
  if (value.type() != Value::Type::Number) {
    return fail(type_error(value, "entier"));
  }
  const std::string_view text = value.number_text();
  if (!split(text).whole) {
    return fail(type_error(value, "entier"));
  }
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc{} || end != text.data() + text.size() || n < min || n > max) {
    return fail(invalid_at(fmt::format("nombre hors limites ({} à {})", min, max), value.begin()));
  }
  return n;
}

Result<double, Error> read_double(const Value& value) {
  if (value.type() != Value::Type::Number) {
    return fail(type_error(value, "nombre"));
  }
  const std::string_view text = value.number_text();
  double d = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  if (ec == std::errc::result_out_of_range) {
    // Too large (refused) or too small (zero): tell them apart by the decimal exponent of the
    // first significant digit.
    const NumberParts parts = split(text);
    const std::string_view digits = text.substr(parts.negative ? 1 : 0);
    long exponent = 0;
    const std::size_t e = digits.find_first_of("eE");
    if (e != std::string_view::npos) {
      std::string_view exp_text = digits.substr(e + 1);
      const bool exp_negative = !exp_text.empty() && exp_text.front() == '-';
      if (!exp_text.empty() && (exp_text.front() == '-' || exp_text.front() == '+')) {
        exp_text.remove_prefix(1);
      }
      long magnitude = 0;
      const auto r = std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), magnitude);
      // Astronomically many digits, or an exponent near the type's limit: saturate, so that adding
      // the digit position below cannot overflow.
      if (r.ec != std::errc{} || magnitude > (1L << 40)) {
        magnitude = 1L << 40;
      }
      exponent = exp_negative ? -magnitude : magnitude;
    }
    const std::string_view mantissa = digits.substr(0, e);
    const std::size_t point = mantissa.find('.');
    const std::string_view before = mantissa.substr(0, point);
    long leading = 0;  // position of the first significant digit relative to the decimal point
    const std::size_t first = before.find_first_not_of('0');
    if (first != std::string_view::npos) {
      leading = static_cast<long>(before.size() - first);
    } else if (point != std::string_view::npos) {
      const std::string_view after = mantissa.substr(point + 1);
      const std::size_t nonzero = after.find_first_not_of('0');
      leading = nonzero == std::string_view::npos ? -(1L << 40) : -static_cast<long>(nonzero);
    }
    if (leading + exponent > 0) {
      return fail(invalid_at("nombre hors limites", value.begin()));
    }
    return parts.negative ? -0.0 : 0.0;
  }
  if (ec != std::errc{} || end != text.data() + text.size()) {
    return fail(type_error(value, "nombre"));
  }
  return d;
}

Result<float, Error> read_float(const Value& value) {
  auto d = read_double(value);
  if (!d) {
    return fail(std::move(d.error()));
  }
  // Any JSON number reads; one beyond the float range becomes an infinity, as a narrowing does.
  if (std::fabs(*d) > static_cast<double>(std::numeric_limits<float>::max())) {
    return std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(*d > 0 ? 1 : -1));
  }
  return static_cast<float>(*d);
}

void write_float(Writer& writer, float f) {
  if (!std::isfinite(f)) {
    writer.null();
    return;
  }
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, f);
  writer.raw(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

void write_value(Writer& writer, const Value& value) {
  switch (value.type()) {
    case Value::Type::Null:
      writer.null();
      break;
    case Value::Type::Bool:
      writer.boolean(value.boolean());
      break;
    case Value::Type::Number:
      writer.raw(value.number_text());
      break;
    case Value::Type::String:
      writer.string(value.string());
      break;
    case Value::Type::Array:
      writer.begin_array();
      for (const Value& element : value.array()) {
        write_value(writer, element);
      }
      writer.end_array();
      break;
    case Value::Type::Object:
      writer.begin_object();
      for (const Member& member : value.object()) {
        writer.key(member.key);
        write_value(writer, member.value);
      }
      writer.end_object();
      break;
  }
}

}  // namespace velmora::json::detail

namespace velmora::json {

Error repeated_field(std::string_view name, Position second_key) {
  return error_at(ErrorKind::InvalidData, fmt::format("champ « {} » en double", name), second_key);
}

}  // namespace velmora::json
