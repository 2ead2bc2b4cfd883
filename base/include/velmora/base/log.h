// Structured logging: one event = level, target (a module path such as
// "launcher_lib::update::fetch"), message and named fields, written as one text line on standard
// output (or wherever set_sink points, for tests and the headless shell).
//
// Thread-safe: events may be emitted from any thread; each line is written whole.
// A field takes text, integers, booleans and floating point only; SecretText has no conversion to
// LogValue, so a secret cannot be logged.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace velmora::log {

enum class Level : std::uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

class LogValue {
 public:
  LogValue(std::string_view text) : value_(std::string(text)) {}
  LogValue(const std::string& text) : value_(text) {}
  LogValue(const char* text) : value_(std::string(text)) {}
  LogValue(bool b) : value_(b) {}
  LogValue(double d) : value_(d) {}
  template <typename I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && std::is_signed_v<I>) LogValue(I i)
      : value_(static_cast<std::int64_t>(i)) {}
  template <typename I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && std::is_unsigned_v<I>) LogValue(I i)
      : value_(static_cast<std::uint64_t>(i)) {}

  // Text the way it appears in a line: strings quoted and escaped, numbers and booleans bare.
  [[nodiscard]] std::string formatted() const;

 private:
  std::variant<std::string, std::int64_t, std::uint64_t, bool, double> value_;
};

struct Field {
  std::string_view name;
  LogValue value;
};

// One directive: an optional target prefix and the most verbose level let through for it.
struct Directive {
  std::string target;  // empty: every target
  Level level;
};

// The filter: the most specific directive (longest matching target prefix) decides.
class Filter {
 public:
  Filter() : Filter(std::vector<Directive>{{"", Level::Info}}) {}
  explicit Filter(std::vector<Directive> directives);
  [[nodiscard]] bool enabled(Level level, std::string_view target) const;

 private:
  std::vector<Directive> directives_;
};

// Parses "level", "target=level" or "target" (everything of that target) directives separated by
// commas. Any bad directive refuses the
// whole text (nullopt); the caller then falls back to "info".
[[nodiscard]] std::optional<Filter> parse_filter(std::string_view text);

// Filter from the environment variable VELMORA_LOG; "info" when it is unset, not UTF-8 or bad.
[[nodiscard]] Filter filter_from_environment();

struct Options {
  Filter filter;
  bool color = true;
};

// Colour unless NO_COLOR is set to a non-empty value.
[[nodiscard]] Options options_from_environment();

// Installs the process's logger. Before it is called, events use the defaults (info, no colour).
void install(Options options);

// Where finished lines go (with their final line feed); standard output by default.
using Sink = std::function<void(std::string_view line)>;
void set_sink(Sink sink);

// Formats one event as its line, without the line feed. `unix_nanos` is the wall clock in
// nanoseconds since 1970, so tests can fix it.
[[nodiscard]] std::string format_line(Level level, std::string_view target, std::string_view message,
                                      std::initializer_list<Field> fields, bool color,
                                      std::int64_t unix_nanos);

void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields);

inline void info(std::string_view target, std::string_view message,
                 std::initializer_list<Field> fields = {}) {
  emit(Level::Info, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message,
                 std::initializer_list<Field> fields = {}) {
  emit(Level::Warn, target, message, fields);
}

}  // namespace velmora::log
