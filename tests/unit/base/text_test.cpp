#include "velmora/base/text.h"

#include <gtest/gtest.h>

namespace velmora::testing {
namespace {

using namespace text;

TEST(TrimWhiteSpace, RemovesEveryUnicodeWhiteSpaceAtBothEnds) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"  abc\t\n", "abc"},
      {"\u00a0\u2003abc\u3000\u202f", "abc"},
      {"\u0085a b\u2028", "a b"},
      {"\u200babc", "\u200babc"},  // zero-width space is not White_Space
      {"   ", ""},
      {"", ""},
      {"\xff abc ", "\xff abc"},  // a broken sequence stops the trimming
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
  }
}

TEST(Utf8, ValidityFollowsTheEncodingRules) {
  EXPECT_TRUE(is_valid_utf8("héllo \xf0\x9f\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80"));  // beyond U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xe2\x82"));          // cut short
}

TEST(Utf8, LossyConversionReplacesEachMaximalIllFormedSubsequenceOnce) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"abc", "abc"},
      {"\xE2\x82\x41", "\uFFFDA"},             // a three-byte sequence cut short: one replacement
      {"\xff\xfe", "\uFFFD\uFFFD"},            // two bytes that never start anything
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate: its second byte is already out of range
      {"\xF0\x9F\x98", "\uFFFD"},              // an emoji cut short
      {"caf\xC3\xA9\xC3", "café\uFFFD"},
      {"\x80x", "\uFFFDx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_utf8_lossy(c.in), c.out) << c.in;
  }
}

TEST(AsciiCase, FoldsAsciiLettersOnly) {
  EXPECT_TRUE(equals_ignoring_ascii_case("GaMe", "game"));
  EXPECT_FALSE(equals_ignoring_ascii_case("É", "é"));
  EXPECT_FALSE(equals_ignoring_ascii_case("game", "games"));
}

}  // namespace
}  // namespace velmora::testing
