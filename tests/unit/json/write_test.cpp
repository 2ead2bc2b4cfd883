// The writer: escaping, numbers, the compact and the pretty forms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "velmora/json/json.h"

namespace velmora::testing {
namespace {

using namespace json;

using namespace std::string_literals;

// write_string appends to out. Starting from an empty string leaves just the quoted, escaped
// literal.
std::string escaped(std::string_view text) {
  std::string out;
  write_string(out, text);
  return out;
}

TEST(WriteString, EscapesOnlyQuoteBackslashAndControls) {
  EXPECT_EQ(escaped(""), R"("")");
  EXPECT_EQ(escaped("plain"), R"("plain")");
  EXPECT_EQ(escaped("a\"b"), R"("a\"b")");
  EXPECT_EQ(escaped("C:\\x"), R"("C:\\x")");
  EXPECT_EQ(escaped("\b\f\n\r\t"), R"("\b\f\n\r\t")");
  EXPECT_EQ(escaped("\x01\x1f\x0b"), R"("\u0001\u001f\u000b")");
  // The s suffix is needed because a plain "\0" would stop at the NUL and pass an empty view.
  EXPECT_EQ(escaped("\0"s), R"("\u0000")");
  EXPECT_EQ(escaped("\x7F"), "\"\x7F\"");
  EXPECT_EQ(escaped("/"), R"("/")");
  EXPECT_EQ(escaped("é€😀 « »"), "\"é€😀 « »\"");
  EXPECT_EQ(escaped("\xE2\x80\xA8"), "\"\xE2\x80\xA8\"");  // U+2028 as is
}

// Text already in out is kept, and the quoted string follows it.
TEST(WriteString, Appends) {
  std::string out = "x";
  write_string(out, "y");
  EXPECT_EQ(out, "x\"y\"");
}

// The compact form has no spaces. It covers both integer extremes and raw, whose text is inserted
// as given.
TEST(Writer, Compact) {
  Writer writer;
  // -9223372036854775807 - 1 is written this way because 9223372036854775808 does not fit in a
  // signed 64-bit literal before negation.
  writer.begin_object()
      .key("a")
      .unsigned_integer(18446744073709551615u)
      .key("b")
      .integer(-9223372036854775807 - 1)
      .key("c")
      .begin_array()
      .boolean(true)
      .boolean(false)
      .null()
      .string("s")
      .begin_object()
      .end_object()
      .begin_array()
      .end_array()
      .end_array()
      .key("d")
      .raw(R"({"r":[1]})")
      .end_object();
  EXPECT_EQ(
      writer.text(),
      R"({"a":18446744073709551615,"b":-9223372036854775808,"c":[true,false,null,"s",{},[]],"d":{"r":[1]}})");
}

TEST(Writer, Scalars) {
  EXPECT_EQ(Writer().string("x").text(), R"("x")");
  EXPECT_EQ(Writer().unsigned_integer(0).text(), "0");
  EXPECT_EQ(Writer().integer(-1).text(), "-1");
  EXPECT_EQ(Writer().null().text(), "null");
  EXPECT_EQ(Writer(Style::Pretty).boolean(true).text(), "true");
}

// Pretty output indents by two spaces and puts ": " after keys, while empty containers stay {} or
// [] on one line.
TEST(Writer, PrettyLikeSerdeJson) {
  Writer writer(Style::Pretty);
  writer.begin_object().key("install_dir").string("C:\\x").end_object();
  EXPECT_EQ(writer.text(), "{\n  \"install_dir\": \"C:\\\\x\"\n}");

  Writer nested(Style::Pretty);
  nested.begin_object()
      .key("a")
      .begin_array()
      .unsigned_integer(1)
      .begin_object()
      .key("b")
      .null()
      .end_object()
      .end_array()
      .key("e")
      .begin_object()
      .end_object()
      .key("f")
      .begin_array()
      .end_array()
      .end_object();
  EXPECT_EQ(nested.text(),
            "{\n"
            "  \"a\": [\n"
            "    1,\n"
            "    {\n"
            "      \"b\": null\n"
            "    }\n"
            "  ],\n"
            "  \"e\": {},\n"
            "  \"f\": []\n"
            "}");
  EXPECT_EQ(Writer(Style::Pretty).begin_object().end_object().text(), "{}");
  EXPECT_EQ(Writer(Style::Pretty).begin_array().end_array().text(), "[]");
}

TEST(Writer, TakeMovesTheText) {
  Writer writer;
  writer.begin_array().unsigned_integer(1).end_array();
  EXPECT_EQ(writer.take(), "[1]");
}

struct Shortest {
  double value;
  std::string text;
};

class WriterNumber : public ::testing::TestWithParam<Shortest> {};

// The written text must match the table. Finite values must also parse back to the identical
// double, whereas infinity and NaN are written as null and cannot round-trip.
TEST_P(WriterNumber, ShortestRoundTrip) {
  const std::string text = Writer().number(GetParam().value).take();
  EXPECT_EQ(text, GetParam().text);
  if (std::isfinite(GetParam().value)) {
    const auto back = parse_as<double>(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, GetParam().value);
  }
}

// Per the table, -0 keeps its sign, 100 stays plain, and 1e21 switches to an exponent with a sign
// and at least two digits, as in 1.5e-07.
INSTANTIATE_TEST_SUITE_P(
    Table, WriterNumber,
    ::testing::Values(Shortest{0.0, "0"}, Shortest{-0.0, "-0"}, Shortest{1.0, "1"}, Shortest{0.1, "0.1"},
                      Shortest{-2.5, "-2.5"}, Shortest{100.0, "100"}, Shortest{1e21, "1e+21"},
                      Shortest{1.5e-7, "1.5e-07"}, Shortest{0.30000000000000004, "0.30000000000000004"},
                      Shortest{std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
                      Shortest{std::numeric_limits<double>::denorm_min(), "5e-324"},
                      Shortest{std::numeric_limits<double>::infinity(), "null"},
                      Shortest{std::numeric_limits<double>::quiet_NaN(), "null"}));

TEST(Writer, ParsedValueWritesBackUnchangedWhenCompact) {
  const std::string text = R"({"a":[1,-0.50e+01,true,null,"\u00e9\n\/"],"b":{},"c":[]})";
  const auto value = parse(text);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(to_json(*value), "{\"a\":[1,-0.50e+01,true,null,\"é\\n/\"],\"b\":{},\"c\":[]}");
  EXPECT_EQ(to_json(*value, Style::Pretty),
            "{\n  \"a\": [\n    1,\n    -0.50e+01,\n    true,\n    null,\n    \"é\\n/\"\n  ],\n  \"b\": {},\n"
            "  \"c\": []\n}");
}

}  // namespace
}  // namespace velmora::testing
