/*
 * Tests the logging module: parsing filter texts into per-target levels, reading the filter and
 * the colour option from the environment, the layout and escaping of formatted lines, and whether
 * emitted events pass the installed filter on their way to the sink. Filter and escape cases are
 * tables run by parametrized tests. EnvGuard sets or unsets one variable for a scope and puts it
 * back afterwards.
 */
#include "velmora/base/log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <mutex>
#include <string>
#include <vector>

#include "case_name.h"

namespace velmora::testing {
namespace {

using namespace log;

// One row: the text to parse and whether it must parse; when it does, a level and target to ask
// enabled about and the answer expected.
struct FilterCase {
  const char* text;
  bool accepted;
  Level level;
  const char* target;
  bool expected;
};

class FilterParsing : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterParsing, DecidesPerTargetAndRefusesBadTextsWhole) {
  const auto& c = GetParam();
  const auto filter = parse_filter(c.text);
  // ASSERT ends the row when acceptance differs, so enabled is only asked of a filter that parsed.
  ASSERT_EQ(filter.has_value(), c.accepted) << c.text;
  if (filter) {
    EXPECT_EQ(filter->enabled(c.level, c.target), c.expected) << c.text << " / " << c.target;
  }
}

// Rows show that a bare level sets the default and ignores case; "target=level" also covers the
// target's "::" children but not a name that merely shares its prefix; a bare word is a target;
// spaces around directives are trimmed; and one bad directive refuses the whole text. Example:
// with "warn,launcher_lib::update=info", Info is on for launcher_lib::update::fetch but off for
// launcher_lib::vault, which falls back to warn.
INSTANTIATE_TEST_SUITE_P(
    Table, FilterParsing,
    ::testing::Values(
        FilterCase{"info", true, Level::Info, "launcher_lib", true},
        FilterCase{"info", true, Level::Debug, "launcher_lib", false},
        FilterCase{"warn", true, Level::Info, "launcher_lib::update", false},
        FilterCase{"warn", true, Level::Warn, "launcher_lib::update", true},
        FilterCase{"WARN", true, Level::Warn, "x", true},
        FilterCase{"warn,launcher_lib::update=info", true, Level::Info, "launcher_lib::update::fetch", true},
        FilterCase{"warn,launcher_lib::update=info", true, Level::Info, "launcher_lib::vault", false},
        FilterCase{"info,launcher_lib=warn", true, Level::Info, "launcher_lib_other", true},  // not a child
        FilterCase{"launcher_lib::game", true, Level::Info, "launcher_lib::game", true},
        FilterCase{"launcher_lib::game", true, Level::Info, "launcher_lib", false},
        FilterCase{" info , launcher_lib=error ", true, Level::Warn, "launcher_lib", false},
        FilterCase{"", false, Level::Info, "", false},
        FilterCase{"loud", true, Level::Info, "loud", true},  // a bare word is a target
        FilterCase{"info,launcher_lib=loud", false, Level::Info, "", false},
        FilterCase{"info,=warn", false, Level::Info, "", false},
        FilterCase{"info,a b=warn", false, Level::Info, "", false},
        FilterCase{"info,x=", false, Level::Info, "", false}));

class EnvGuard {
 public:
  // The old value is copied into old_ before setenv or unsetenv, because either call may
  // invalidate the pointer that getenv returned. A null value means the variable is unset for the
  // guard's scope.
  EnvGuard(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) {
      old_ = old;
    }
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // A variable that was unset before stays unset, instead of being set to an empty string.
  ~EnvGuard() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard; every caller here passes a
  // literal.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(FilterFromEnvironment, FallsBackToInfoWhenUnsetBadOrNotUtf8) {
  const struct {
    const char* value;
    bool debug_on;
    bool info_on;
  } cases[] = {
      {nullptr, false, true},    {"debug", true, true},
      {"warn", false, false},    {"debug,x=nonsense", false, true},
      {"\xff\xfe", false, true}, {"", false, true},
  };
  // Each row's guard restores VELMORA_LOG before the next row sets it. "debug,x=nonsense" is
  // refused whole, so Debug stays off and Info falls back to on.
  for (const auto& c : cases) {
    EnvGuard env("VELMORA_LOG", c.value);
    const Filter f = filter_from_environment();
    EXPECT_EQ(f.enabled(Level::Debug, "launcher_lib"), c.debug_on) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(f.enabled(Level::Info, "launcher_lib"), c.info_on) << (c.value ? c.value : "(unset)");
  }
}

TEST(Options, NoColorOnlyWhenSetToSomething) {
  {
    EnvGuard env("NO_COLOR", nullptr);
    EXPECT_TRUE(options_from_environment().color);
  }
  {
    // An empty NO_COLOR counts as unset, so colour stays on.
    EnvGuard env("NO_COLOR", "");
    EXPECT_TRUE(options_from_environment().color);
  }
  {
    EnvGuard env("NO_COLOR", "1");
    EXPECT_FALSE(options_from_environment().color);
  }
}

// Nanoseconds since the epoch. The expected line shows .123456, so the last three digits (789) are
// cut, not rounded.
constexpr std::int64_t kNoon = 1'781'611'200'123'456'789;  // 2026-06-16T12:00:00.123456789Z

TEST(FormatLine, PlainLayoutHasTimeLevelTargetMessageAndFields) {
  const std::string line =
      format_line(Level::Warn, "launcher_lib::update::fetch", "objet corrompu, nouvel essai",
                  {{"url", "http://x/objets/ab/ab\"c"}, {"octets", 12u}, {"ok", false}}, false, kNoon);
  // Strings are quoted with their quote escaped by a backslash; numbers and booleans appear bare.
  EXPECT_EQ(line,
            "2026-06-16T12:00:00.123456Z  WARN launcher_lib::update::fetch: objet corrompu, nouvel essai "
            "url=\"http://x/objets/ab/ab\\\"c\" octets=12 ok=false");
}

TEST(FormatLine, ColourCodesOnlyWhenAsked) {
  const std::string plain =
      format_line(Level::Info, "launcher_lib", "jeu lancé", {{"pid", 42}}, false, kNoon);
  const std::string coloured =
      format_line(Level::Info, "launcher_lib", "jeu lancé", {{"pid", 42}}, true, kNoon);
  // The plain line holds no ESC byte at all; the coloured one holds a CSI and still carries the
  // message text unchanged.
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);
  EXPECT_NE(coloured.find("\x1b["), std::string::npos);
  EXPECT_NE(coloured.find("jeu lancé"), std::string::npos);
}

TEST(FormatLine, ControlCharactersInFieldsCannotBreakTheLine) {
  const std::string line = format_line(Level::Info, "t", "m", {{"path", "a\nb\x01"}}, false, kNoon);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_NE(line.find("path=\"a\\nb\\u{1}\""), std::string::npos);
}

// name labels the row through case_name, value is the field's text, and shown is the quoted text
// expected after "compte=".
struct EscapeCase {
  const char* name;
  const char* value;
  const char* shown;
};

class FieldEscaping : public ::testing::TestWithParam<EscapeCase> {};

// What a site sends (a user name, an error text) reaches the terminal only as text: nothing in it
// may end the line, drive the terminal or turn the rest of the line around.
TEST_P(FieldEscaping, OutsideTextCannotDriveTheTerminal) {
  const EscapeCase& c = GetParam();
  const std::string line = format_line(Level::Info, "t", "m", {{"compte", c.value}}, false, kNoon);
  // Compares everything from "compte=" to the end of the line, so nothing may follow the field.
  EXPECT_EQ(line.substr(line.find("compte=")), std::string("compte=") + c.shown) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FieldEscaping,
    ::testing::Values(
        EscapeCase{"c0_escape", "a\x1b[31mb", "\"a\\u{1b}[31mb\""},
        EscapeCase{"delete", "a\x7f", "\"a\\u{7f}\""}, EscapeCase{"c1_first", "a\u0080b", "\"a\\u{80}b\""},
        EscapeCase{"c1_csi", "a\u009b31mb", "\"a\\u{9b}31mb\""},
        EscapeCase{"c1_next_line", "a\u0085b", "\"a\\u{85}b\""},
        EscapeCase{"c1_last", "a\u009f", "\"a\\u{9f}\""},
        EscapeCase{"line_separator", "a\u2028b", "\"a\\u{2028}b\""},
        EscapeCase{"paragraph_separator", "a\u2029b", "\"a\\u{2029}b\""},
        EscapeCase{"overrides_and_embeddings", "\u202a\u202b\u202c\u202d\u202e",
                   "\"\\u{202a}\\u{202b}\\u{202c}\\u{202d}\\u{202e}\""},
        EscapeCase{"isolates", "\u2066\u2067\u2068\u2069", "\"\\u{2066}\\u{2067}\\u{2068}\\u{2069}\""},
        EscapeCase{"direction_marks", "a\u200eb\u200fc\u061cd", "\"a\\u{200e}b\\u{200f}c\\u{61c}d\""},
        EscapeCase{"invisible_marks", "a\u200bb\u2060c\ufeffd", "\"a\\u{200b}b\\u{2060}c\\u{feff}d\""},
        EscapeCase{"mark_neighbours_stay", "\u061b\u061d\u200a\u200c\u200d",
                   "\"\u061b\u061d\u200a\u200c\u200d\""},
        EscapeCase{"invisible_neighbours_stay", "\u205f\u2061\ufefe\uff01", "\"\u205f\u2061\ufefe\uff01\""},
        EscapeCase{"neighbours_stay", "\u00a0é\u2027\u202f\u2065\u206a",
                   "\"\u00a0é\u2027\u202f\u2065\u206a\""},
        EscapeCase{"ill_formed_bytes_pass",
                   "a\xc2\xff"
                   "b",
                   "\"a\xc2\xff"
                   "b\""},
        EscapeCase{"quote_and_backslash", "a\"b\\c", "\"a\\\"b\\\\c\""}),
    case_name);

TEST(Emit, FilteredEventsNeverReachTheSink) {
  std::mutex m;
  std::vector<std::string> lines;
  // The sink appends each line it receives under a lock.
  set_sink([&](std::string_view line) {
    std::lock_guard lock(m);
    lines.emplace_back(line);
  });
  // Colour is off so the line can be matched as plain text.
  install(Options{*parse_filter("warn"), false});
  info("launcher_lib", "hidden");
  warn("launcher_lib", "shown", {{"error", "x"}});
  // Defaults and no sink are restored before the assertions, so a failing ASSERT cannot leave this
  // filter and sink in place for later tests.
  install(Options{});
  set_sink(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  // Unlike format_line's result, the line handed to the sink ends with a newline.
  EXPECT_NE(lines[0].find("WARN launcher_lib: shown error=\"x\"\n"), std::string::npos);
}

}  // namespace
}  // namespace velmora::testing
