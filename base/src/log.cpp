/*
 * Implements the logger declared in log.h around one process-wide Logger whose mutex guards the
 * current options and sink. parse_filter turns directive text into a Filter; format_line renders
 * an event with quoted, escaped string fields; emit checks the filter under the lock, formats
 * without it, then retakes the lock to hand the finished line to the sink or to standard output.
 * install and set_sink may run at any time, and each emit sees whatever options are current when
 * it checks the filter.
 */
#include "velmora/base/log.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "velmora/base/text.h"

namespace velmora::log {
namespace {

// Shared by every thread; until install runs, events pass the default info filter without colour,
// and an empty sink means standard output.
struct Logger {
  std::mutex mutex;
  Options options{Filter{}, false};
  Sink sink;
};

// A function-local static is built on first use, and C++ makes that initialisation safe when
// several threads reach it at once.
Logger& logger() {
  static Logger instance;
  return instance;
}

// Case is ignored only for ASCII, so "WARN" and "Warn" both give Level::Warn; any other text,
// empty included, gives nullopt.
std::optional<Level> parse_level(std::string_view text) {
  static constexpr std::pair<std::string_view, Level> kLevels[] = {
      {"error", Level::Error}, {"warn", Level::Warn},   {"info", Level::Info},
      {"debug", Level::Debug}, {"trace", Level::Trace},
  };
  for (const auto& [name, level] : kLevels) {
    if (text::equals_ignoring_ascii_case(text, name)) {
      return level;
    }
  }
  return std::nullopt;
}

// Only ASCII letters, digits, '_' and ':' pass, so "a::b" is accepted while "a.b", "a b" and ""
// are refused; colons are not checked to come in pairs.
bool valid_target(std::string_view target) {
  if (target.empty()) {
    return false;
  }
  for (const char c : target) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':';
    if (!ok) {
      return false;
    }
  }
  return true;
}

// Every name is five characters wide (" WARN", " INFO") so the columns after it line up.
std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return " WARN";
    case Level::Info:
      return " INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  return "?";
}

std::string_view level_colour(Level level) {
  // Debug and Trace both fall to the default and share magenta.
  switch (level) {
    case Level::Error:
      return "\x1b[31m";
    case Level::Warn:
      return "\x1b[33m";
    case Level::Info:
      return "\x1b[32m";
    default:
      return "\x1b[35m";
  }
}

// `target` lies under `prefix` when it equals it or continues with "::".
bool target_matches(std::string_view target, std::string_view prefix) {
  if (prefix.empty()) {
    return true;
  }
  // substr clamps to the target's length, so a target shorter than the prefix just fails the
  // comparison; "update" matches "update" and "update::fetch" but not "updater".
  if (target.substr(0, prefix.size()) != prefix) {
    return false;
  }
  return target.size() == prefix.size() || target.substr(prefix.size(), 2) == "::";
}

// Code points that could end the line, recolour the terminal, reorder what it shows or hide in it:
// C0, DEL and C1 controls, the line and paragraph separators, every bidirectional control (marks,
// embeddings, overrides, isolates) and the invisible zero-width space, word joiner and byte-order
// mark.
bool needs_escape(char32_t c) {
  return text::is_control(c) || c == 0x2028 || c == 0x2029 || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200B || c == 0x2060 ||
         c == 0xFEFF;
}

std::string escape(std::string_view value) {
  std::string out = "\"";
  while (!value.empty()) {
    const char c = value.front();
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        // Bytes that do not decode pass as they are, one at a time.
        const auto decoded = text::decode_utf8(value);
        const std::size_t length = decoded ? decoded->length : 1;
        if (decoded && needs_escape(decoded->code_point)) {
          // "{{" and "}}" are fmt's literal braces around the hex digits.
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(decoded->code_point));
        } else {
          out.append(value.substr(0, length));
        }
        value.remove_prefix(length);
        // The whole sequence was already removed, so this skips the single-byte remove_prefix
        // below.
        continue;
      }
    }
    value.remove_prefix(1);
  }
  out += '"';
  return out;
}

}  // namespace

std::string LogValue::formatted() const {
  struct Visitor {
    std::string operator()(const std::string& s) const { return escape(s); }
    std::string operator()(std::int64_t i) const { return fmt::format("{}", i); }
    std::string operator()(std::uint64_t u) const { return fmt::format("{}", u); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(double d) const { return fmt::format("{}", d); }
  };
  return std::visit(Visitor{}, value_);
}

Filter::Filter(std::vector<Directive> directives) : directives_(std::move(directives)) {}

// The >= lets a later directive of equal length win, so "info,warn" leaves warn in force. With
// {"",Info} and {"a",Debug}, Debug on "a::b" is enabled while Debug on "c" is not; when no
// directive matches, nothing is enabled.
bool Filter::enabled(Level level, std::string_view target) const {
  const Directive* best = nullptr;
  for (const auto& d : directives_) {
    if (target_matches(target, d.target) && (best == nullptr || d.target.size() >= best->target.size())) {
      best = &d;
    }
  }
  return best != nullptr && level <= best->level;
}

std::optional<Filter> parse_filter(std::string_view text) {
  std::vector<Directive> directives;
  // Pieces are split on commas and trimmed, and empty pieces are skipped, so "info,,debug" parses;
  // text with no directive at all, such as "" or " , ", is refused below.
  while (true) {
    const auto comma = text.find(',');
    const std::string_view piece = text.substr(0, comma);
    const std::string_view trimmed = text::trim_white_space(piece);
    if (!trimmed.empty()) {
      const auto eq = trimmed.find('=');
      if (eq == std::string_view::npos) {
        if (auto level = parse_level(trimmed)) {
          directives.push_back({"", *level});
        } else if (valid_target(trimmed)) {
          // A bare target enables everything below it.
          directives.push_back({std::string(trimmed), Level::Trace});
        } else {
          return std::nullopt;
        }
      } else {
        // Only the whole piece is trimmed, so "a = debug" leaves the target "a " and is refused.
        const auto target = trimmed.substr(0, eq);
        const auto level = parse_level(trimmed.substr(eq + 1));
        if (!valid_target(target) || !level) {
          return std::nullopt;
        }
        directives.push_back({std::string(target), *level});
      }
    }
    if (comma == std::string_view::npos) {
      break;
    }
    text.remove_prefix(comma + 1);
  }
  if (directives.empty()) {
    return std::nullopt;
  }
  return Filter(std::move(directives));
}

Filter filter_from_environment() {
  const char* value = std::getenv("VELMORA_LOG");
  if (value == nullptr) {
    return Filter{};
  }
  const std::string_view text(value);
  // Text that is not UTF-8 falls back to info rather than being partly parsed.
  if (!text::is_valid_utf8(text)) {
    return Filter{};
  }
  return parse_filter(text).value_or(Filter{});
}

Options options_from_environment() {
  const char* no_color = std::getenv("NO_COLOR");
  // Colour is on when NO_COLOR is unset or set to the empty string.
  return Options{filter_from_environment(), no_color == nullptr || *no_color == '\0'};
}

void install(Options options) {
  auto& l = logger();
  std::lock_guard lock(l.mutex);
  l.options = std::move(options);
}

void set_sink(Sink sink) {
  auto& l = logger();
  std::lock_guard lock(l.mutex);
  l.sink = std::move(sink);
}

std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::initializer_list<Field> fields, bool color, std::int64_t unix_nanos) {
  // 1'700'000'000'123'456'789 nanoseconds gives 1'700'000'000 seconds and 123456 microseconds,
  // printed with six digits.
  const std::time_t seconds = static_cast<std::time_t>(unix_nanos / 1'000'000'000);
  const auto micros = (unix_nanos % 1'000'000'000) / 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  // A four-digit year makes the stamp 19 characters plus its terminator.
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);

  std::string line;
  if (color) {
    line = fmt::format("\x1b[2m{}.{:06}Z\x1b[0m {}{}\x1b[0m \x1b[2m{}:\x1b[0m {}", stamp, micros,
                       level_colour(level), level_name(level), target, message);
  } else {
    line = fmt::format("{}.{:06}Z {} {}: {}", stamp, micros, level_name(level), target, message);
  }
  for (const auto& field : fields) {
    if (color) {
      line += fmt::format(" \x1b[3m{}\x1b[0m\x1b[2m=\x1b[0m{}", field.name, field.value.formatted());
    } else {
      line += fmt::format(" {}={}", field.name, field.value.formatted());
    }
  }
  return line;
}

void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields) {
  auto& l = logger();
  // Only the colour flag is copied out under the lock, so formatting does not hold up other
  // threads.
  bool color = false;
  {
    std::lock_guard lock(l.mutex);
    if (!l.options.filter.enabled(level, target)) {
      return;
    }
    color = l.options.color;
  }
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  std::string line = format_line(
      level, target, message, fields, color,
      static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
  line += '\n';
  // The lock is retaken so lines from different threads never interleave and the sink cannot be
  // replaced mid-call; a sink therefore must not call emit or set_sink itself.
  std::lock_guard lock(l.mutex);
  if (l.sink) {
    l.sink(line);
  } else {
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Flushing after each line puts it on the output at once, even when standard output is
    // buffered.
    std::fflush(stdout);
  }
}

}  // namespace velmora::log
