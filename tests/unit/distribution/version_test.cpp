/*
 * Tables for parse_version, which reads three dot-separated unsigned 32-bit numbers and gives
 * nullopt otherwise. White space around the text is trimmed, whether ASCII or the Unicode spaces
 * noted beside the rows. Each number may carry one leading plus sign and any number of leading
 * zeros. Anything else around or inside the numbers is refused, including other scripts' digits
 * and zero-width characters. A last test checks that Version compares by major, then minor, then
 * patch.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "velmora/distribution/release.h"

namespace velmora::testing {
namespace {

using namespace distribution;

struct VersionCase {
  std::string text;
  std::optional<Version> expected;
};

// Prints the text in quotes so white space in a failing case stays visible.
void PrintTo(const VersionCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class ParseVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(ParseVersionTest, Reads) {
  const VersionCase& c = GetParam();
  EXPECT_EQ(parse_version(c.text), c.expected);
}

// Shared result for every accepted spelling of 1.2.3.
constexpr Version k123{1, 2, 3};

// The value, not the digit count, is checked against the 32-bit limit, so a long run of leading
// zeros before 4294967295 still reads.
INSTANTIATE_TEST_SUITE_P(
    Accepted, ParseVersionTest,
    ::testing::Values(VersionCase{"1.2.3", k123}, VersionCase{"  1.2.3  ", k123},
                      VersionCase{"\t1.2.3", k123}, VersionCase{"1.2.3\n", k123},
                      VersionCase{"+1.+2.+3", k123}, VersionCase{"01.002.3", k123},
                      VersionCase{"\v\f\r1.2.3", k123},
                      VersionCase{"\xc2\x85\xc2\xa0"
                                  "1.2.3\xe1\x9a\x80",
                                  k123},  // U+0085 U+00A0 / U+1680
                      VersionCase{"\xe2\x80\x80\xe2\x80\x8a"
                                  "1.2.3\xe2\x80\xa8",
                                  k123},  // U+2000 U+200A / U+2028
                      VersionCase{"\xe2\x80\xa9\xe2\x80\xaf"
                                  "1.2.3\xe2\x81\x9f\xe3\x80\x80",
                                  k123},
                      VersionCase{"0.0.0", Version{0, 0, 0}},
                      VersionCase{"4294967295.0.4294967295", Version{4294967295U, 0, 4294967295U}},
                      VersionCase{"0000000000004294967295.1.1", Version{4294967295U, 1, 1}}));

// 4294967296 and the twenty-digit patch are past the 32-bit limit. A sign with no digits, a
// doubled sign and any suffix after the third number are refused.
INSTANTIATE_TEST_SUITE_P(
    Refused, ParseVersionTest,
    ::testing::Values(VersionCase{"1.2", std::nullopt}, VersionCase{"1.2.3.4", std::nullopt},
                      VersionCase{"1.2.3.", std::nullopt}, VersionCase{"1..3", std::nullopt},
                      VersionCase{"1.2.3-beta", std::nullopt}, VersionCase{"v1.2.3", std::nullopt},
                      VersionCase{"1 .2.3", std::nullopt}, VersionCase{"-1.2.3", std::nullopt},
                      VersionCase{"4294967296.0.0", std::nullopt},
                      VersionCase{"1.2.99999999999999999999", std::nullopt}, VersionCase{"", std::nullopt},
                      VersionCase{"  ", std::nullopt}, VersionCase{"..", std::nullopt},
                      VersionCase{"+.1.2", std::nullopt}, VersionCase{"-.1.2", std::nullopt},
                      VersionCase{"++1.2.3", std::nullopt}, VersionCase{"1.2.+-3", std::nullopt},
                      VersionCase{"1.2.3+build", std::nullopt},
                      VersionCase{"1.2.\xd9\xa3", std::nullopt},  // Arabic-Indic three
                      VersionCase{"\xe2\x80\x8b"
                                  "1.2.3",
                                  std::nullopt},                         // U+200B is not white space
                      VersionCase{"1.2.3\xef\xbb\xbf", std::nullopt}));  // nor is U+FEFF

// Numbers compare as integers, so 10 comes after 2; the last check shows leading zeros and a plus
// sign leave the value unchanged.
TEST(VersionTest, OrdersByMajorMinorPatch) {
  EXPECT_LT((Version{0, 2, 2}), (Version{0, 2, 10}));
  EXPECT_LT((Version{0, 9, 9}), (Version{1, 0, 0}));
  EXPECT_EQ((Version{1, 2, 3}), *parse_version("01.2.+3"));
}

}  // namespace
}  // namespace velmora::testing
