// The writer: compact or pretty (two-space indentation, like serde_json's pretty printer).
#include <array>
#include <charconv>
#include <cmath>

#include "velmora/json/json.h"

namespace velmora::json {

namespace {

// 0: written as is; otherwise the escape letter, or 'u' for \u00xx.
constexpr std::array<char, 256> make_escapes() {
  std::array<char, 256> table{};
  for (std::size_t i = 0; i < 0x20; ++i) {
    table[i] = 'u';
  }
  table['\b'] = 'b';
  table['\f'] = 'f';
  table['\n'] = 'n';
  table['\r'] = 'r';
  table['\t'] = 't';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}

// Bytes from 0x80 up stay 0, so UTF-8 text is copied through unchanged rather than escaped.
constexpr std::array<char, 256> kEscapes = make_escapes();

}  // namespace

void write_string(std::string& out, std::string_view text) {
  out.push_back('"');
  const char* p = text.data();
  const char* end = p + text.size();
  while (p != end) {
    const char* run = p;
    // Each run of bytes that needs no escape is appended in one call; the loop then escapes only
    // the byte that stopped the run.
    while (p != end && kEscapes[static_cast<unsigned char>(*p)] == 0) {
      ++p;
    }
    out.append(run, p);
    if (p == end) {
      break;
    }
    const auto byte = static_cast<unsigned char>(*p);
    const char letter = kEscapes[byte];
    if (letter == 'u') {
      constexpr char kHex[] = "0123456789abcdef";
      const char escape[6] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
      out.append(escape, 6);
    } else {
      const char escape[2] = {'\\', letter};
      out.append(escape, 2);
    }
    ++p;
  }
  out.push_back('"');
}

Writer::Writer(Style style) : style_(style) {}

void Writer::newline_indent() {
  out_.push_back('\n');
  out_.append(2 * levels_.size(), ' ');
}

void Writer::before_value() {
  // A value right after key() takes no comma or line break, since key() has already placed it.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) {
    return;
  }
  Level& level = levels_.back();
  // A comma goes before every item of a container except its first.
  if (!level.empty) {
    out_.push_back(',');
  }
  level.empty = false;
  if (style_ == Style::Pretty) {
    newline_indent();
  }
}

Writer& Writer::begin_object() {
  before_value();
  out_.push_back('{');
  levels_.push_back({true, true});
  return *this;
}

Writer& Writer::end_object() {
  // The closing character comes from the innermost level, so end_object and end_array close the
  // same container.
  return end_array();
}

Writer& Writer::begin_array() {
  before_value();
  out_.push_back('[');
  levels_.push_back({false, true});
  return *this;
}

Writer& Writer::end_array() {
  if (levels_.empty()) {
    return *this;
  }
  const Level level = levels_.back();
  levels_.pop_back();
  // An empty container closes on its opening line, so pretty output writes [] rather than a
  // bracket on a line of its own.
  if (!level.empty && style_ == Style::Pretty) {
    // The level is already popped, so the closing bracket lines up with the line that opened it.
    newline_indent();
  }
  out_.push_back(level.is_object ? '}' : ']');
  return *this;
}

Writer& Writer::key(std::string_view name) {
  before_value();
  write_string(out_, name);
  out_.push_back(':');
  if (style_ == Style::Pretty) {
    out_.push_back(' ');
  }
  after_key_ = true;
  return *this;
}

Writer& Writer::string(std::string_view text) {
  before_value();
  write_string(out_, text);
  return *this;
}

Writer& Writer::unsigned_integer(std::uint64_t n) {
  before_value();
  // 24 bytes hold the 20 digits of the largest unsigned 64-bit value, or a sign and 19 digits.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
  out_.append(buffer, result.ptr);
  return *this;
}

Writer& Writer::integer(std::int64_t n) {
  before_value();
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
  out_.append(buffer, result.ptr);
  return *this;
}

Writer& Writer::number(double d) {
  before_value();
  if (!std::isfinite(d)) {
    out_.append("null");  // JSON has no infinities and no NaN
    return *this;
  }
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
  out_.append(buffer, result.ptr);
  return *this;
}

Writer& Writer::boolean(bool b) {
  before_value();
  out_.append(b ? "true" : "false");
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_.append("null");
  return *this;
}

Writer& Writer::raw(std::string_view json) {
  before_value();
  // The text is appended unchecked, so the output stays JSON only if it is one whole value.
  out_.append(json);
  return *this;
}

}  // namespace velmora::json
