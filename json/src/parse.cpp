// The strict reader: recursive descent over the bytes, with a depth limit (kMaxDepth) so that no
// input can exhaust the stack. Line and column are tracked as the parser moves: line breaks can
// only occur in white space (a raw line feed inside a string is refused), so the line is counted
// there and a column is the distance from the start of the current line.
//
// Fault descriptions (all end with ", ligne L, colonne C"):
//   fin de document inattendue                       input ends inside a value, or holds none
//   caractère inattendu « x »                        a printable ASCII character out of place
//   caractère inattendu U+XXXX                       another character out of place
//   octet invalide 0xXX                              a byte that starts no UTF-8 character
//   marque d'ordre des octets refusée                the document starts with EF BB BF
//   caractères après la fin du document              something other than white space follows it
//   nombre invalide                                  at the byte that breaks the number grammar
//   caractère de contrôle U+XXXX dans un texte       raw control character inside a string
//   UTF-8 invalide dans un texte                     at the first byte of the bad sequence
//   échappement invalide                             at the backslash
//   substitut UTF-16 isolé                           at the backslash of the lone \u escape
//   imbrication trop profonde (plus de 128 niveaux)  at the bracket that opens level 129
//   document trop volumineux                         4 GiB or more
#include <fmt/format.h>

#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "velmora/base/text.h"
#include "velmora/json/json.h"

namespace velmora::json {

namespace {

enum class CharClass : std::uint8_t { Plain, Quote, Backslash, Control, NonAscii };

constexpr std::array<CharClass, 256> make_string_classes() {
  std::array<CharClass, 256> table{};
  for (std::size_t i = 0; i < 256; ++i) {
    if (i < 0x20) {
      table[i] = CharClass::Control;
    } else if (i == '"') {
      table[i] = CharClass::Quote;
    } else if (i == '\\') {
      table[i] = CharClass::Backslash;
    } else if (i >= 0x80) {
      table[i] = CharClass::NonAscii;
    } else {
      table[i] = CharClass::Plain;
    }
  }
  return table;
}

constexpr std::array<CharClass, 256> kStringClasses = make_string_classes();

inline unsigned char byte_at(const char* p) {
  return static_cast<unsigned char>(*p);
}

inline bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// Length of the valid UTF-8 sequence at p (Unicode Table 3-7: no overlong forms, no encoded
// surrogates, nothing above U+10FFFF), 0 when it is invalid, or -1 when it is a valid beginning cut
// short by `end`. Stores the code point.
int utf8_sequence(const char* p, const char* end, std::uint32_t& code_point) {
  const unsigned char b0 = byte_at(p);
  if (b0 < 0x80) {
    code_point = b0;
    return 1;
  }
  int length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    code_point = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    code_point = b0 & 0x0Fu;
    if (b0 == 0xE0) {
      low = 0xA0;
    } else if (b0 == 0xED) {
      high = 0x9F;
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    code_point = b0 & 0x07u;
    if (b0 == 0xF0) {
      low = 0x90;
    } else if (b0 == 0xF4) {
      high = 0x8F;
    }
  } else {
    return 0;
  }
  for (int i = 1; i < length; ++i) {
    if (p + i >= end) {
      return -1;
    }
    const unsigned char b = byte_at(p + i);
    if (b < low || b > high) {
      return 0;
    }
    low = 0x80;
    high = 0xBF;
    code_point = (code_point << 6) | (b & 0x3Fu);
  }
  return length;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    const char bytes[2] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(bytes, 2);
  } else if (cp < 0x10000) {
    const char bytes[3] = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(bytes, 3);
  } else {
    const char bytes[4] = {
        static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
        static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(bytes, 4);
  }
}

}  // namespace

class Parser {
 public:
  // `keep` false: the values are checked but not kept, so that only the containers being read
  // take memory (validate()).
  explicit Parser(std::string_view bytes, bool keep = true)
      : p_(bytes.data()), end_(bytes.data() + bytes.size()), line_start_(bytes.data()), keep_(keep) {}

  Result<Value, Error> run() {
    if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) {
      fail_invalid("marque d'ordre des octets refusée", p_);
      return fail(std::move(error_));
    }
    Value value;
    skip_white_space();
    if (!parse_value(value, 0)) {
      return fail(std::move(error_));
    }
    skip_white_space();
    if (p_ != end_) {
      fail_invalid("caractères après la fin du document", p_);
      return fail(std::move(error_));
    }
    return value;
  }

  // ---- the cursor's steps, on a document run() has accepted (so nothing here can fail)

  void start() { skip_white_space(); }

  [[nodiscard]] Value::Type next_type() const {
    switch (*p_) {
      case '{':
        return Value::Type::Object;
      case '[':
        return Value::Type::Array;
      case '"':
        return Value::Type::String;
      case 't':
      case 'f':
        return Value::Type::Bool;
      case 'n':
        return Value::Type::Null;
      default:
        return Value::Type::Number;
    }
  }
  [[nodiscard]] Position here() const { return position_of(p_); }

  Value take_value() {
    Value value;
    static_cast<void>(parse_value(value, 0));
    skip_white_space();
    return value;
  }
  void skip_value() {
    const bool keep = std::exchange(keep_, false);
    static_cast<void>(take_value());
    keep_ = keep;
  }
  // Past the opening bracket or brace.
  void enter() {
    ++p_;
    skip_white_space();
  }
  // At a key or at the closing brace: reads the key (and the colon after it), or passes the brace
  // and gives false.
  bool next_key(std::string& key, Position& key_position) {
    if (!at_close('}')) {
      return false;
    }
    key.clear();
    key_position = position_of(p_);
    static_cast<void>(parse_string(key));
    skip_white_space();
    ++p_;  // the colon
    skip_white_space();
    return true;
  }
  // At an element or at the closing bracket: true before an element, false once past the bracket.
  bool next_element() { return at_close(']'); }
  // Where the last closing bracket or brace passed stood.
  [[nodiscard]] Position closing() const { return closing_; }

 private:
  // Passes a comma between two elements; at `close`, notes where it stands, passes it and gives
  // false.
  bool at_close(char close) {
    if (*p_ == ',') {
      ++p_;
      skip_white_space();
    }
    if (*p_ == close) {
      closing_ = position_of(p_);
      ++p_;
      skip_white_space();
      return false;
    }
    return true;
  }

  // ---- positions and faults

  [[nodiscard]] Position position_of(const char* at) const {
    return {line_, static_cast<std::size_t>(at - line_start_) + 1};
  }

  void mark_begin(Value& value) const {
    value.begin_line_ = static_cast<std::uint32_t>(line_);
    value.begin_column_ = static_cast<std::uint32_t>(p_ - line_start_ + 1);
  }
  void mark_end(Value& value) const {
    value.end_line_ = static_cast<std::uint32_t>(line_);
    value.end_column_ = static_cast<std::uint32_t>(p_ - line_start_ + 1);
  }

  bool fail_invalid(std::string_view what, const char* at) {
    error_ = error_at(ErrorKind::InvalidData, what, position_of(at));
    return false;
  }
  bool fail_end() {
    error_ = error_at(ErrorKind::UnexpectedEnd, "fin de document inattendue", position_of(end_));
    return false;
  }
  // A character where none of its kind may stand.
  bool fail_unexpected(const char* at) {
    const unsigned char b = byte_at(at);
    if (b > 0x20 && b < 0x7F) {
      return fail_invalid(fmt::format("caractère inattendu « {} »", static_cast<char>(b)), at);
    }
    std::uint32_t cp = 0;
    // Outside a string no character beyond ASCII can ever be right, so a sequence cut short by the
    // end of the input is refused like any other byte (invalid data, not an unexpected end).
    if (utf8_sequence(at, end_, cp) <= 0) {
      return fail_invalid(fmt::format("octet invalide 0x{:02X}", b), at);
    }
    return fail_invalid(fmt::format("caractère inattendu U+{:04X}", cp), at);
  }

  void skip_white_space() {
    while (p_ != end_) {
      const char c = *p_;
      if (c == ' ' || c == '\t' || c == '\r') {
        ++p_;
      } else if (c == '\n') {
        ++p_;
        ++line_;
        line_start_ = p_;
      } else {
        break;
      }
    }
  }

  // ---- values

  // Parses the value at p_ (white space already skipped) into `value`, a Null.
  bool parse_value(Value& value, std::size_t depth) {
    if (p_ == end_) {
      return fail_end();
    }
    mark_begin(value);
    bool ok = false;
    switch (*p_) {
      case '{':
        ok = parse_object(value, depth + 1);
        break;
      case '[':
        ok = parse_array(value, depth + 1);
        break;
      case '"':
        new (&value.text_) std::string();
        value.type_ = Value::Type::String;
        ok = parse_string(value.text_);
        break;
      case 't':
        ok = parse_literal("true");
        value.type_ = Value::Type::Bool;
        value.bool_ = true;
        break;
      case 'f':
        ok = parse_literal("false");
        value.type_ = Value::Type::Bool;
        break;
      case 'n':
        ok = parse_literal("null");
        break;
      default:
        if (*p_ == '-' || is_digit(*p_)) {
          ok = parse_number(value);
        } else {
          ok = fail_unexpected(p_);
        }
        break;
    }
    if (ok) {
      mark_end(value);
    }
    return ok;
  }

  bool check_depth(std::size_t depth) {
    if (depth > kMaxDepth) {
      return fail_invalid(fmt::format("imbrication trop profonde (plus de {} niveaux)", kMaxDepth), p_);
    }
    return true;
  }

  bool parse_array(Value& value, std::size_t depth) {
    if (!check_depth(depth)) {
      return false;
    }
    new (&value.array_) std::vector<Value>();
    value.type_ = Value::Type::Array;
    std::vector<Value>& elements = value.array_;
    ++p_;
    skip_white_space();
    if (p_ == end_) {
      return fail_end();
    }
    if (*p_ == ']') {
      ++p_;
      return true;
    }
    while (true) {
      Value dropped;
      if (!parse_value(keep_ ? elements.emplace_back() : dropped, depth)) {
        return false;
      }
      skip_white_space();
      if (p_ == end_) {
        return fail_end();
      }
      if (*p_ == ',') {
        ++p_;
        skip_white_space();
      } else if (*p_ == ']') {
        ++p_;
        return true;
      } else {
        return fail_unexpected(p_);
      }
    }
  }

  bool parse_object(Value& value, std::size_t depth) {
    if (!check_depth(depth)) {
      return false;
    }
    new (&value.object_) std::vector<Member>();
    value.type_ = Value::Type::Object;
    std::vector<Member>& members = value.object_;
    ++p_;
    skip_white_space();
    if (p_ == end_) {
      return fail_end();
    }
    if (*p_ == '}') {
      ++p_;
      return true;
    }
    while (true) {
      if (*p_ != '"') {
        return fail_unexpected(p_);
      }
      Member dropped;
      Member& member = keep_ ? members.emplace_back() : dropped;
      member.key_position = position_of(p_);
      if (!parse_string(member.key)) {
        return false;
      }
      skip_white_space();
      if (p_ == end_) {
        return fail_end();
      }
      if (*p_ != ':') {
        return fail_unexpected(p_);
      }
      ++p_;
      skip_white_space();
      if (!parse_value(member.value, depth)) {
        return false;
      }
      skip_white_space();
      if (p_ == end_) {
        return fail_end();
      }
      if (*p_ == ',') {
        ++p_;
        skip_white_space();
        if (p_ == end_) {
          return fail_end();
        }
      } else if (*p_ == '}') {
        ++p_;
        return true;
      } else {
        return fail_unexpected(p_);
      }
    }
  }

  bool parse_literal(std::string_view literal) {
    for (std::size_t i = 0; i < literal.size(); ++i) {
      if (p_ == end_) {
        return fail_end();
      }
      if (*p_ != literal[i]) {
        return fail_unexpected(p_);
      }
      ++p_;
    }
    return true;
  }

  // -? (0 | [1-9][0-9]*) (\.[0-9]+)? ([eE][+-]?[0-9]+)?
  bool parse_number(Value& value) {
    const char* start = p_;
    if (*p_ == '-') {
      ++p_;
      if (p_ == end_) {
        return fail_end();
      }
    }
    if (*p_ == '0') {
      ++p_;
      if (p_ != end_ && is_digit(*p_)) {
        return fail_invalid("nombre invalide", p_);
      }
    } else if (is_digit(*p_)) {
      while (p_ != end_ && is_digit(*p_)) {
        ++p_;
      }
    } else {
      return fail_invalid("nombre invalide", p_);
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (!digits()) {
        return false;
      }
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) {
        ++p_;
      }
      if (!digits()) {
        return false;
      }
    }
    new (&value.text_) std::string(start, p_);
    value.type_ = Value::Type::Number;
    return true;
  }

  // One or more digits.
  bool digits() {
    if (p_ == end_) {
      return fail_end();
    }
    if (!is_digit(*p_)) {
      return fail_invalid("nombre invalide", p_);
    }
    while (p_ != end_ && is_digit(*p_)) {
      ++p_;
    }
    return true;
  }

  // p_ at the opening quotation mark; decodes into `out` (empty).
  bool parse_string(std::string& out) {
    ++p_;
    // The decoded text is never longer than the raw one: one allocation, so that no buffer freed by
    // growth is left holding part of a secret.
    out.reserve(raw_length_to_quote());
    while (true) {
      const char* run = p_;
      while (p_ != end_ && kStringClasses[byte_at(p_)] == CharClass::Plain) {
        ++p_;
      }
      out.append(run, p_);
      if (p_ == end_) {
        return fail_end();
      }
      switch (kStringClasses[byte_at(p_)]) {
        case CharClass::Quote:
          ++p_;
          return true;
        case CharClass::Backslash:
          if (!parse_escape(out)) {
            return false;
          }
          break;
        case CharClass::Control:
          return fail_invalid(fmt::format("caractère de contrôle U+{:04X} dans un texte", byte_at(p_)), p_);
        case CharClass::NonAscii: {
          std::uint32_t cp = 0;
          const int length = utf8_sequence(p_, end_, cp);
          if (length == -1) {
            return fail_end();
          }
          if (length == 0) {
            return fail_invalid("UTF-8 invalide dans un texte", p_);
          }
          out.append(p_, static_cast<std::size_t>(length));
          p_ += length;
          break;
        }
        case CharClass::Plain:
          break;
      }
    }
  }

  // Bytes from p_ to the closing quotation mark (or the end), escapes skipped whole.
  [[nodiscard]] std::size_t raw_length_to_quote() const {
    const char* q = p_;
    while (q != end_ && *q != '"') {
      q += (*q == '\\' && q + 1 != end_) ? 2 : 1;
    }
    return static_cast<std::size_t>(q - p_);
  }

  // p_ at a backslash.
  bool parse_escape(std::string& out) {
    const char* backslash = p_;
    ++p_;
    if (p_ == end_) {
      return fail_end();
    }
    const char c = *p_++;
    switch (c) {
      case '"':
        out.push_back('"');
        return true;
      case '\\':
        out.push_back('\\');
        return true;
      case '/':
        out.push_back('/');
        return true;
      case 'b':
        out.push_back('\b');
        return true;
      case 'f':
        out.push_back('\f');
        return true;
      case 'n':
        out.push_back('\n');
        return true;
      case 'r':
        out.push_back('\r');
        return true;
      case 't':
        out.push_back('\t');
        return true;
      case 'u':
        break;
      default:
        return fail_invalid("échappement invalide", backslash);
    }
    std::uint32_t unit = 0;
    if (!hex4(backslash, unit)) {
      return false;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return fail_invalid("substitut UTF-16 isolé", backslash);
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A high surrogate: a low one must follow as the next escape.
      if (p_ == end_ || (*p_ == '\\' && p_ + 1 == end_)) {
        return fail_end();
      }
      if (*p_ != '\\' || p_[1] != 'u') {
        return fail_invalid("substitut UTF-16 isolé", backslash);
      }
      const char* second = p_;
      p_ += 2;
      std::uint32_t low = 0;
      if (!hex4(second, low)) {
        return false;
      }
      if (low < 0xDC00 || low > 0xDFFF) {
        return fail_invalid("substitut UTF-16 isolé", backslash);
      }
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, unit);
    return true;
  }

  // Four hexadecimal digits at p_ (just after "\u", whose backslash is at `backslash`).
  bool hex4(const char* backslash, std::uint32_t& unit) {
    for (int i = 0; i < 4; ++i) {
      if (p_ == end_) {
        return fail_end();
      }
      const int digit = hex_value(*p_);
      if (digit < 0) {
        return fail_invalid("échappement invalide", backslash);
      }
      unit = (unit << 4) | static_cast<std::uint32_t>(digit);
      ++p_;
    }
    return true;
  }

  const char* p_;
  const char* end_;
  const char* line_start_;
  std::size_t line_ = 1;
  bool keep_;
  Position closing_;
  Error error_{ErrorKind::InvalidData, {}, 0, 0};
};

Result<Value, Error> parse(std::string_view bytes) {
  if (bytes.size() >= std::numeric_limits<std::uint32_t>::max()) {
    return fail(error_at(ErrorKind::InvalidData, "document trop volumineux", Position{}));
  }
  return Parser(bytes).run();
}

Result<void, Error> validate(std::string_view bytes) {
  if (bytes.size() >= std::numeric_limits<std::uint32_t>::max()) {
    return fail(error_at(ErrorKind::InvalidData, "document trop volumineux", Position{}));
  }
  auto checked = Parser(bytes, false).run();
  if (!checked) {
    return fail(std::move(checked.error()));
  }
  return {};
}

Cursor::Cursor(std::string_view bytes) : parser_(std::make_unique<Parser>(bytes)) {
  parser_->start();
}
Cursor::~Cursor() = default;
Cursor::Cursor(Cursor&&) noexcept = default;
Cursor& Cursor::operator=(Cursor&&) noexcept = default;

Value::Type Cursor::next_type() const {
  return parser_->next_type();
}
Position Cursor::position() const {
  return parser_->here();
}
Value Cursor::value() {
  return parser_->take_value();
}
void Cursor::skip() {
  parser_->skip_value();
}
void Cursor::enter() {
  parser_->enter();
}
bool Cursor::next_key(std::string& key, Position& key_position) {
  return parser_->next_key(key, key_position);
}
bool Cursor::next_element() {
  return parser_->next_element();
}
Position Cursor::closing() const {
  return parser_->closing();
}
std::size_t Cursor::count_elements() const {
  Parser ahead = *parser_;
  ahead.enter();
  std::size_t count = 0;
  while (ahead.next_element()) {
    ahead.skip_value();
    ++count;
  }
  return count;
}

bool is_valid_utf8(std::string_view bytes) {
  return text::is_valid_utf8(bytes);
}

Error error_at(ErrorKind kind, std::string_view what, Position where) {
  return Error{kind, fmt::format("{}, ligne {}, colonne {}", what, where.line, where.column), where.line,
               where.column};
}

}  // namespace velmora::json
