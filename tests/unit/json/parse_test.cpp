// The strict reader: what it accepts, what it refuses, and how it names the fault.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "case_name.h"
#include "velmora/json/json.h"

namespace velmora::testing {
namespace {

using namespace json;

using namespace std::string_literals;

// ---- Accepted documents --------------------------------------------------------------------

struct Accepted {
  // name gives the generated test its name through case_name; input is the whole document.
  std::string name;
  std::string input;
};

class ParseAccepts : public ::testing::TestWithParam<Accepted> {};

// Only success is checked; on failure the reader's description is printed.
TEST_P(ParseAccepts, Accepts) {
  const auto result = parse(GetParam().input);
  ASSERT_TRUE(result.has_value()) << result.error().description;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseAccepts,
    ::testing::Values(
        Accepted{"null", "null"}, Accepted{"true", "true"}, Accepted{"false", "false"}, Accepted{"zero", "0"},
        Accepted{"minus_zero", "-0"}, Accepted{"integer", "123"}, Accepted{"negative", "-45"},
        Accepted{"fraction", "0.5"}, Accepted{"exponent", "1e5"}, Accepted{"exponent_upper_signed", "1E+5"},
        Accepted{"exponent_minus", "-1.25e-3"}, Accepted{"zero_exponent", "0e0"},
        Accepted{"huge_exponent", "1e999999"}, Accepted{"long_integer", "123456789012345678901234567890"},
        Accepted{"empty_string", "\"\""}, Accepted{"empty_array", "[]"}, Accepted{"empty_object", "{}"},
        Accepted{"white_space_around", " \t\r\n[1, 2]\n\t \r"},
        Accepted{"white_space_inside", "{ \"a\" : [ 1 , { } ] , \"b\" :null }"},
        Accepted{"repeated_key", "{\"a\":1,\"a\":2}"}, Accepted{"empty_key", "{\"\":1}"},
        Accepted{"all_escapes", R"("\" \\ \/ \b \f \n \r \t \u0000 \u00e9 \uFFFF")"},
        Accepted{"surrogate_pair", R"("\ud83d\ude00")"}, Accepted{"utf8_two_bytes", "\"\xC3\xA9\""},
        Accepted{"utf8_three_bytes", "\"\xE2\x82\xAC\""}, Accepted{"utf8_four_bytes", "\"\xF0\x9F\x98\x80\""},
        Accepted{"utf8_max", "\"\xF4\x8F\xBF\xBF\""}, Accepted{"utf8_before_surrogates", "\"\xED\x9F\xBF\""},
        Accepted{"utf8_after_surrogates", "\"\xEE\x80\x80\""}, Accepted{"del_in_string", "\"\x7F\""},
        Accepted{"nul_escape", "\"a\\u0000b\""}, Accepted{"nested", "[[[[[[[[[[{\"a\":[{}]}]]]]]]]]]]"}),
    case_name);

// ---- Refused documents: kind, description, line and column -----------------------------------

struct Refused {
  // The exact description, which already ends with the position, is checked alongside line and
  // column as numbers, so the two must agree.
  std::string name;
  std::string input;
  ErrorKind kind;
  std::string description;
  std::size_t line;
  std::size_t column;
};

class ParseRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(ParseRefuses, RefusesWithPosition) {
  const Refused& c = GetParam();
  const auto result = parse(c.input);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, c.kind);
  EXPECT_EQ(result.error().description, c.description);
  EXPECT_EQ(result.error().line, c.line);
  EXPECT_EQ(result.error().column, c.column);
}

// Short names that keep the table rows compact.
constexpr ErrorKind kEnd = ErrorKind::UnexpectedEnd;
constexpr ErrorKind kBad = ErrorKind::InvalidData;

INSTANTIATE_TEST_SUITE_P(
    EndOfInput, ParseRefuses,
    ::testing::Values(
        Refused{"empty", "", kEnd, "fin de document inattendue, ligne 1, colonne 1", 1, 1},
        Refused{"only_white_space", " \n  ", kEnd, "fin de document inattendue, ligne 2, colonne 3", 2, 3},
        Refused{"open_object", "{", kEnd, "fin de document inattendue, ligne 1, colonne 2", 1, 2},
        Refused{"open_array", "[1,", kEnd, "fin de document inattendue, ligne 1, colonne 4", 1, 4},
        Refused{"after_element", "[1", kEnd, "fin de document inattendue, ligne 1, colonne 3", 1, 3},
        Refused{"after_key", "{\"size\"", kEnd, "fin de document inattendue, ligne 1, colonne 8", 1, 8},
        Refused{"after_colon", "{\"size\":", kEnd, "fin de document inattendue, ligne 1, colonne 9", 1, 9},
        Refused{"after_comma", "{\"a\":1,", kEnd, "fin de document inattendue, ligne 1, colonne 8", 1, 8},
        Refused{"in_string", "{\"sha256\":\"ab", kEnd, "fin de document inattendue, ligne 1, colonne 14", 1,
                14},
        Refused{"in_key", "{\"sha", kEnd, "fin de document inattendue, ligne 1, colonne 6", 1, 6},
        Refused{"in_escape", "\"\\", kEnd, "fin de document inattendue, ligne 1, colonne 3", 1, 3},
        Refused{"in_unicode_escape", "\"\\u00", kEnd, "fin de document inattendue, ligne 1, colonne 6", 1, 6},
        Refused{"after_high_surrogate", "\"\\ud83d", kEnd, "fin de document inattendue, ligne 1, colonne 8",
                1, 8},
        Refused{"in_utf8_sequence", "\"\xE2\x82", kEnd, "fin de document inattendue, ligne 1, colonne 4", 1,
                4},
        Refused{"in_literal", "[tru", kEnd, "fin de document inattendue, ligne 1, colonne 5", 1, 5},
        Refused{"minus_alone", "-", kEnd, "fin de document inattendue, ligne 1, colonne 2", 1, 2},
        Refused{"after_point", "1.", kEnd, "fin de document inattendue, ligne 1, colonne 3", 1, 3},
        Refused{"after_exponent", "1e", kEnd, "fin de document inattendue, ligne 1, colonne 3", 1, 3},
        Refused{"after_exponent_sign", "1e-", kEnd, "fin de document inattendue, ligne 1, colonne 4", 1, 4},
        Refused{"cut_on_line_two", "{\"size\": 1,\n \"sha256\": \"", kEnd,
                "fin de document inattendue, ligne 2, colonne 13", 2, 13},
        Refused{"manifest_cut", "{\"format\":1,\"files\":[{\"path\":\"a\"", kEnd,
                "fin de document inattendue, ligne 1, colonne 33", 1, 33}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Syntax, ParseRefuses,
    ::testing::Values(
        Refused{"unexpected_letter", "[1,\n  x]", kBad, "caractère inattendu « x », ligne 2, colonne 3", 2,
                3},
        Refused{"trailing_comma_array", "[1,]", kBad, "caractère inattendu « ] », ligne 1, colonne 4", 1, 4},
        Refused{"trailing_comma_object", "{\"a\":1,}", kBad, "caractère inattendu « } », ligne 1, colonne 8",
                1, 8},
        Refused{"missing_comma", "[1 2]", kBad, "caractère inattendu « 2 », ligne 1, colonne 4", 1, 4},
        Refused{"missing_colon", "{\"a\" 1}", kBad, "caractère inattendu « 1 », ligne 1, colonne 6", 1, 6},
        Refused{"unquoted_key", "{a:1}", kBad, "caractère inattendu « a », ligne 1, colonne 2", 1, 2},
        Refused{"single_quotes", "['a']", kBad, "caractère inattendu « ' », ligne 1, colonne 2", 1, 2},
        Refused{"bad_literal", "nul1", kBad, "caractère inattendu « 1 », ligne 1, colonne 4", 1, 4},
        Refused{"capital_literal", "True", kBad, "caractère inattendu « T », ligne 1, colonne 1", 1, 1},
        Refused{"nan", "NaN", kBad, "caractère inattendu « N », ligne 1, colonne 1", 1, 1},
        Refused{"comment", "[1 /* c */]", kBad, "caractère inattendu « / », ligne 1, colonne 4", 1, 4},
        Refused{"form_feed_as_space", "\f1", kBad, "caractère inattendu U+000C, ligne 1, colonne 1", 1, 1},
        Refused{"no_break_space",
                "\xC2\xA0"
                "1",
                kBad, "caractère inattendu U+00A0, ligne 1, colonne 1", 1, 1},
        Refused{"stray_byte", "[\xFF]", kBad, "octet invalide 0xFF, ligne 1, colonne 2", 1, 2},
        Refused{"cut_sequence_outside_string", "[\xE2\x82", kBad, "octet invalide 0xE2, ligne 1, colonne 2",
                1, 2},
        Refused{"euro_outside_string", "[\xE2\x82\xAC]", kBad,
                "caractère inattendu U+20AC, ligne 1, colonne 2", 1, 2},
        Refused{"byte_order_mark", "\xEF\xBB\xBF{}", kBad,
                "marque d'ordre des octets refusée, ligne 1, colonne 1", 1, 1},
        Refused{"trailing_value", "{} {}", kBad, "caractères après la fin du document, ligne 1, colonne 4", 1,
                4},
        Refused{"trailing_letter", "1\n\n  x", kBad,
                "caractères après la fin du document, ligne 3, colonne 3", 3, 3},
        Refused{"trailing_nul", "1"s + '\0', kBad, "caractères après la fin du document, ligne 1, colonne 2",
                1, 2},
        Refused{"trailing_bracket", "[1]]", kBad, "caractères après la fin du document, ligne 1, colonne 4",
                1, 4},
        Refused{"line_counts_only_line_feeds", "\r\r[1,\r\n\r\n ?]", kBad,
                "caractère inattendu « ? », ligne 3, colonne 2", 3, 2}),
    case_name);

// A leading zero is refused at the digit after it ("[-012]" fails at column 4). A missing digit
// after a point, exponent or minus fails where the digit was needed. + and . cannot start a value,
// so they are unexpected characters. In "0x10" and "1.2.3" a valid number ends first, and the rest
// is trailing text.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ParseRefuses,
    ::testing::Values(
        Refused{"leading_zero", "01", kBad, "nombre invalide, ligne 1, colonne 2", 1, 2},
        Refused{"negative_leading_zero", "[-012]", kBad, "nombre invalide, ligne 1, colonne 4", 1, 4},
        Refused{"plus_sign", "+1", kBad, "caractère inattendu « + », ligne 1, colonne 1", 1, 1},
        Refused{"leading_point", ".5", kBad, "caractère inattendu « . », ligne 1, colonne 1", 1, 1},
        Refused{"trailing_point", "[1.]", kBad, "nombre invalide, ligne 1, colonne 4", 1, 4},
        Refused{"minus_point", "-.5", kBad, "nombre invalide, ligne 1, colonne 2", 1, 2},
        Refused{"minus_letter", "-x", kBad, "nombre invalide, ligne 1, colonne 2", 1, 2},
        Refused{"infinity", "-Infinity", kBad, "nombre invalide, ligne 1, colonne 2", 1, 2},
        Refused{"hexadecimal", "0x10", kBad, "caractères après la fin du document, ligne 1, colonne 2", 1, 2},
        Refused{"empty_exponent", "[1e]", kBad, "nombre invalide, ligne 1, colonne 4", 1, 4},
        Refused{"exponent_sign_only", "[1e+]", kBad, "nombre invalide, ligne 1, colonne 5", 1, 5},
        Refused{"two_points", "1.2.3", kBad, "caractères après la fin du document, ligne 1, colonne 4", 1,
                4}),
    case_name);

// Raw control characters are refused inside strings. Escapes are limited to the JSON set with four
// hex digits, and a high surrogate escape must be followed at once by a low one. Escape errors
// point at the backslash, as column 2 for "\"\\N\"", but high_then_bad_hex points at its second
// escape, column 8. UTF-8 errors point at the first byte of the bad sequence, as column 6 for the
// byte after caf in latin1.
INSTANTIATE_TEST_SUITE_P(
    Strings, ParseRefuses,
    ::testing::Values(
        Refused{"raw_line_feed", "\"a\nb\"", kBad,
                "caractère de contrôle U+000A dans un texte, ligne 1, colonne 3", 1, 3},
        Refused{"raw_tab", "\"\t\"", kBad, "caractère de contrôle U+0009 dans un texte, ligne 1, colonne 2",
                1, 2},
        Refused{"raw_nul", "\"a"s + '\0' + "\"", kBad,
                "caractère de contrôle U+0000 dans un texte, ligne 1, colonne 3", 1, 3},
        Refused{"unknown_escape", "\"a\\x\"", kBad, "échappement invalide, ligne 1, colonne 3", 1, 3},
        Refused{"capital_escape", "\"\\N\"", kBad, "échappement invalide, ligne 1, colonne 2", 1, 2},
        Refused{"bad_hex", "\"\\u12G4\"", kBad, "échappement invalide, ligne 1, colonne 2", 1, 2},
        Refused{"lone_low_surrogate", "\"\\udc00\"", kBad, "substitut UTF-16 isolé, ligne 1, colonne 2", 1,
                2},
        Refused{"lone_high_surrogate", "\"ab\\ud800\"", kBad, "substitut UTF-16 isolé, ligne 1, colonne 4", 1,
                4},
        Refused{"high_then_letter", "\"\\ud800x\"", kBad, "substitut UTF-16 isolé, ligne 1, colonne 2", 1, 2},
        Refused{"high_then_other_escape", "\"\\ud800\\n\"", kBad,
                "substitut UTF-16 isolé, ligne 1, colonne 2", 1, 2},
        Refused{"two_high_surrogates", "\"\\ud800\\ud800\"", kBad,
                "substitut UTF-16 isolé, ligne 1, colonne 2", 1, 2},
        Refused{"high_then_bad_hex", "\"\\ud800\\uzzzz\"", kBad, "échappement invalide, ligne 1, colonne 8",
                1, 8},
        Refused{"overlong_two_bytes", "\"\xC0\xAF\"", kBad,
                "UTF-8 invalide dans un texte, ligne 1, colonne 2", 1, 2},
        Refused{"overlong_c1", "\"\xC1\xBF\"", kBad, "UTF-8 invalide dans un texte, ligne 1, colonne 2", 1,
                2},
        Refused{"overlong_three_bytes", "\"\xE0\x80\xAF\"", kBad,
                "UTF-8 invalide dans un texte, ligne 1, colonne 2", 1, 2},
        Refused{"overlong_four_bytes", "\"\xF0\x8F\xBF\xBF\"", kBad,
                "UTF-8 invalide dans un texte, ligne 1, colonne 2", 1, 2},
        Refused{"encoded_surrogate", "\"ab\xED\xA0\x80\"", kBad,
                "UTF-8 invalide dans un texte, ligne 1, colonne 4", 1, 4},
        Refused{"above_max", "\"\xF4\x90\x80\x80\"", kBad, "UTF-8 invalide dans un texte, ligne 1, colonne 2",
                1, 2},
        Refused{"f5_lead", "\"\xF5\x80\x80\x80\"", kBad, "UTF-8 invalide dans un texte, ligne 1, colonne 2",
                1, 2},
        Refused{"lone_continuation", "\"\x80\"", kBad, "UTF-8 invalide dans un texte, ligne 1, colonne 2", 1,
                2},
        Refused{"truncated_then_quote", "\"\xE2\x82\"", kBad,
                "UTF-8 invalide dans un texte, ligne 1, colonne 2", 1, 2},
        Refused{"latin1", "{\"caf\xE9\":1}", kBad, "UTF-8 invalide dans un texte, ligne 1, colonne 6", 1, 6}),
    case_name);

// ---- Decoded values and positions ------------------------------------------------------------

TEST(Parse, DecodesEscapesAndUtf8) {
  const auto value = parse(R"(["\"\\\/\b\f\n\r\t", "\u00e9\u20AC\ud83d\ude00", "a\u0000b", "é"])");
  ASSERT_TRUE(value.has_value());
  const auto& items = value->array();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].string(), "\"\\/\b\f\n\r\t");
  EXPECT_EQ(items[1].string(), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  // The s suffix keeps the NUL inside the expected string; a plain literal would end after a.
  EXPECT_EQ(items[2].string(), "a\0b"s);
  EXPECT_EQ(items[3].string(), "é");
}

// number_text returns the text exactly as written: -0.50e+01 is not normalised, and
// 18446744073709551616, one past the 64-bit maximum, is kept whole.
TEST(Parse, KeepsNumberTextAndTypes) {
  const auto value =
      parse(R"({"a": -0.50e+01, "b": true, "c": false, "d": null, "e": 18446744073709551616})");
  ASSERT_TRUE(value.has_value());
  ASSERT_EQ(value->type(), Value::Type::Object);
  const auto& members = value->object();
  ASSERT_EQ(members.size(), 5u);
  EXPECT_EQ(members[0].key, "a");
  EXPECT_EQ(members[0].value.type(), Value::Type::Number);
  EXPECT_EQ(members[0].value.number_text(), "-0.50e+01");
  EXPECT_TRUE(members[1].value.boolean());
  EXPECT_EQ(members[2].value.type(), Value::Type::Bool);
  EXPECT_FALSE(members[2].value.boolean());
  EXPECT_TRUE(members[3].value.is_null());
  EXPECT_EQ(members[4].value.number_text(), "18446744073709551616");
}

// An object is a list of members in document order, repeats included; refusing repeats is left to
// readers such as the Blob reading.
TEST(Parse, KeepsRepeatedKeysInOrder) {
  const auto value = parse(R"({"k":1,"j":2,"k":3})");
  ASSERT_TRUE(value.has_value());
  const auto& members = value->object();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].key, "k");
  EXPECT_EQ(members[1].key, "j");
  EXPECT_EQ(members[2].key, "k");
  EXPECT_EQ(members[2].value.number_text(), "3");
}

TEST(Parse, RecordsPositions) {
  const auto value = parse("{\n  \"size\": 12,\n  \"list\": [true, \"x\"]\n}");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->begin().line, 1u);
  EXPECT_EQ(value->begin().column, 1u);
  EXPECT_EQ(value->end().line, 4u);
  EXPECT_EQ(value->end().column, 2u);
  const auto& members = value->object();
  EXPECT_EQ(members[0].key_position.line, 2u);
  EXPECT_EQ(members[0].key_position.column, 3u);
  EXPECT_EQ(members[0].value.begin().column, 11u);
  EXPECT_EQ(members[0].value.end().column, 13u);
  const Value& list = members[1].value;
  EXPECT_EQ(list.begin().line, 3u);
  EXPECT_EQ(list.begin().column, 11u);
  EXPECT_EQ(list.array()[1].begin().column, 18u);
  EXPECT_EQ(list.array()[1].end().column, 21u);
}

TEST(Parse, ColumnsCountBytes) {
  // Columns count bytes, not characters.
  const auto result = parse("[\"é€\", x]");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().column, 11u);  // [ " é(2) €(3) " , space x
}

// ---- Nesting limit ---------------------------------------------------------------------------

TEST(Parse, AcceptsTheDeepestNesting) {
  // kMaxDepth levels, the deepest allowed, for arrays and for objects; the object chain ends in a
  // number at the innermost level.
  const std::string arrays = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  EXPECT_TRUE(parse(arrays).has_value());
  std::string objects;
  for (std::size_t i = 0; i < kMaxDepth; ++i) {
    objects += "{\"a\":";
  }
  objects += "1" + std::string(kMaxDepth, '}');
  EXPECT_TRUE(parse(objects).has_value());
}

TEST(Parse, RefusesOneLevelMore) {
  // One level past the limit is refused at the bracket that passes it: with 128 levels allowed,
  // the 129th [ sits at column 129.
  const std::string input = std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']');
  const auto result = parse(input);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ErrorKind::InvalidData);
  EXPECT_EQ(result.error().description,
            "imbrication trop profonde (plus de 128 niveaux), ligne 1, colonne 129");
}

// Deep, unclosed input must stop at the depth limit rather than crash or reach the end: the depth
// message is expected, not the end-of-input one.
TEST(Parse, HundredThousandBracketsEndInAnErrorNotACrash) {
  for (const char open : {'[', '{'}) {
    std::string input(100'000, open);
    // A run of bare { would fail at the second brace as an unquoted key, so the objects are nested
    // through a key instead.
    if (open == '{') {
      input.clear();
      for (int i = 0; i < 100'000; ++i) {
        input += "{\"a\":";
      }
    }
    const auto result = parse(input);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ErrorKind::InvalidData);
    EXPECT_NE(result.error().description.find("imbrication trop profonde"), std::string::npos);
  }
}

// ---- Values ----------------------------------------------------------------------------------

TEST(Value, CopiesAndMovesKeepTheTree) {
  // to_json writes the tree back without white space and in member order, so matching text shows
  // that the copy and the moved-to value hold the same tree.
  auto parsed = parse(R"({"a":[1,"two",{"b":null}],"c":"d"})");
  ASSERT_TRUE(parsed.has_value());
  Value copy = *parsed;
  Value moved = std::move(*parsed);
  EXPECT_EQ(to_json(copy), R"({"a":[1,"two",{"b":null}],"c":"d"})");
  EXPECT_EQ(to_json(moved), R"({"a":[1,"two",{"b":null}],"c":"d"})");
  Value assigned;
  assigned = copy;
  EXPECT_EQ(to_json(assigned), to_json(copy));
  // Assigning a default Value gives null.
  assigned = Value();
  EXPECT_TRUE(assigned.is_null());
  assigned = std::move(copy);
  EXPECT_EQ(assigned.object()[1].value.string(), "d");
  // Self-assignment through a const reference must leave the tree intact.
  const Value& self = assigned;
  assigned = self;
  EXPECT_EQ(assigned.object()[1].value.string(), "d");
}

// On a null value each accessor gives false, empty text or an empty list instead of failing.
TEST(Value, AccessorsOfAnotherTypeGiveEmptyResults) {
  const Value null_value;
  EXPECT_FALSE(null_value.boolean());
  EXPECT_EQ(null_value.string(), "");
  EXPECT_EQ(null_value.number_text(), "");
  EXPECT_TRUE(null_value.array().empty());
  EXPECT_TRUE(null_value.object().empty());
}

// ---- UTF-8 check -----------------------------------------------------------------------------

TEST(IsValidUtf8, FollowsTheUnicodeTable) {
  // NUL and DEL are valid. Overlong forms, encoded surrogates, code points above U+10FFFF, cut
  // sequences, lone continuation bytes and bytes that never start a sequence are refused.
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("plain ASCII \x7F"));
  EXPECT_TRUE(is_valid_utf8("\0"s));
  EXPECT_TRUE(is_valid_utf8("C:\\Jeux\\Velmora é € 😀"));
  EXPECT_TRUE(is_valid_utf8("\xF4\x8F\xBF\xBF"));
  EXPECT_FALSE(is_valid_utf8("\xC0\x80"));          // overlong NUL
  EXPECT_FALSE(is_valid_utf8("\xE0\x9F\xBF"));      // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xB0\x80"));      // encoded surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xE2\x82"));          // cut short
  EXPECT_FALSE(is_valid_utf8("a\x80"));
  EXPECT_FALSE(is_valid_utf8("\xFE"));
}

TEST(ErrorAt, AppendsThePosition) {
  // error_at appends ", ligne L, colonne C" to the description and stores line and column too;
  // every refusal description above ends this way.
  const Error error = error_at(ErrorKind::InvalidData, "quelque chose", Position{3, 7});
  EXPECT_EQ(error.kind, ErrorKind::InvalidData);
  EXPECT_EQ(error.description, "quelque chose, ligne 3, colonne 7");
  EXPECT_EQ(error.line, 3u);
  EXPECT_EQ(error.column, 7u);
}

}  // namespace
}  // namespace velmora::testing
