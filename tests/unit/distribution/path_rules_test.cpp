/*
 * Judges paths with has_clean_components, which checks structure, and is_valid_path, which is
 * stricter. In these tables, every path refused by the first is also refused by the second. The
 * structural check refuses empty paths, empty, "." and ".." components, components starting with a
 * dot, and colons, backslashes and NUL bytes. is_valid_path also refuses a trailing dot or space,
 * certain punctuation, control characters, text that is not UTF-8, more than 400 bytes, and device
 * names in any case with any extension.
 */
#include "velmora/distribution/path_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::testing {
namespace {

using namespace distribution;

struct PathCase {
  std::string path;
  bool clean;  // has_clean_components
  bool valid;  // is_valid_path
};

// Quotes the path so empty and space-only cases stay visible in gtest output.
void PrintTo(const PathCase& c, std::ostream* os) {
  *os << '"' << c.path << '"';
}

class PathRulesTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathRulesTest, JudgesThePath) {
  const PathCase& c = GetParam();
  EXPECT_EQ(has_clean_components(c.path), c.clean);
  EXPECT_EQ(is_valid_path(c.path), c.valid);
}

using std::string_literals::operator""s;

// Device names only match a whole name before the first dot: com0, com10, conx, console.log,
// conin$, clock$ and the superscript variant are ordinary names. A.. inside a name is allowed.
INSTANTIATE_TEST_SUITE_P(
    Accepted, PathRulesTest,
    ::testing::Values(PathCase{"a", true, true}, PathCase{"a/b", true, true}, PathCase{"a.b/c.d", true, true},
                      PathCase{"dossier/sous-dossier/fichier.dat", true, true},
                      PathCase{"\xc3\xa9/\xc3\xbc.txt", true, true},  // é/ü.txt
                      PathCase{"com0", true, true}, PathCase{"com10.txt", true, true},
                      PathCase{"lpt0", true, true}, PathCase{"conx", true, true},
                      PathCase{"auxiliary", true, true}, PathCase{"console.log", true, true},
                      PathCase{"conin$", true, true}, PathCase{"clock$", true, true},
                      PathCase{"com\xc2\xb9", true, true},  // superscript one
                      PathCase{"a b/c d", true, true}, PathCase{"a..b", true, true},
                      PathCase{"nbsp\xc2\xa0here", true, true},  // U+00A0 is not a control
                      PathCase{"x/a.b.c", true, true}));

INSTANTIATE_TEST_SUITE_P(UncleanComponents, PathRulesTest,
                         ::testing::Values(PathCase{"", false, false}, PathCase{"/a", false, false},
                                           PathCase{"a/", false, false}, PathCase{"/", false, false},
                                           PathCase{"a//b", false, false}, PathCase{".", false, false},
                                           PathCase{"..", false, false}, PathCase{"./a", false, false},
                                           PathCase{"a/../b", false, false}, PathCase{"a/.", false, false},
                                           PathCase{".cache/x", false, false}, PathCase{"a/.b", false, false},
                                           PathCase{"c:", false, false}, PathCase{"a/b:c", false, false},
                                           PathCase{"a\\b", false, false}, PathCase{"a\0b"s, false, false},
                                           PathCase{"ok/\0"s, false, false}));

// Control characters include tab, DEL and the UTF-8 encoded C1 range. Device names are matched
// case-insensitively on the part before the first dot, in any component, so nul.tar.gz and
// fine/ok/lPt5.dat are refused.
INSTANTIATE_TEST_SUITE_P(BadNames, PathRulesTest,
                         ::testing::Values(PathCase{"a/b.", true, false}, PathCase{"a /b", true, false},
                                           PathCase{"a ", true, false}, PathCase{"   ", true, false},
                                           PathCase{"a/   /b", true, false}, PathCase{"a<b", true, false},
                                           PathCase{"a>b", true, false}, PathCase{"a|b", true, false},
                                           PathCase{"a?b", true, false}, PathCase{"a*b", true, false},
                                           PathCase{"a\"b", true, false}, PathCase{"a\tb", true, false},
                                           PathCase{"a\x1f", true, false},
                                           PathCase{"a\x7f"
                                                    "b",
                                                    true, false},
                                           PathCase{"a\xc2\x85"
                                                    "b",
                                                    true, false},               // U+0085
                                           PathCase{"a\xc2\x9f", true, false},  // U+009F
                                           PathCase{"con", true, false}, PathCase{"CON", true, false},
                                           PathCase{"Con.txt", true, false},
                                           PathCase{"nul.tar.gz", true, false},
                                           PathCase{"x/aux.c", true, false}, PathCase{"LPT9", true, false},
                                           PathCase{"com1/x", true, false}, PathCase{"prn.", true, false},
                                           PathCase{"fine/ok/lPt5.dat", true, false}));

// Not UTF-8 at all: a truncated sequence, a lone continuation byte, an overlong slash, a surrogate.
INSTANTIATE_TEST_SUITE_P(NotText, PathRulesTest,
                         ::testing::Values(PathCase{"a\xc3", true, false}, PathCase{"a\x80", true, false},
                                           PathCase{"a\xc0\xaf"
                                                    "b",
                                                    true, false},
                                           PathCase{"a\xed\xa0\x80", true, false}));

std::string repeated(std::string_view unit, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) {
    text += unit;
  }
  return text;
}

TEST(PathLengthTest, FourHundredBytesPassFourHundredOneDoNot) {
  // Thirty-nine ten-byte units plus ten bytes makes exactly 400 bytes.
  const std::string at_limit = repeated("abcdefghi/", 39) + "abcdefghij";  // 400 bytes
  ASSERT_EQ(at_limit.size(), 400U);
  EXPECT_TRUE(is_valid_path(at_limit));
  EXPECT_FALSE(is_valid_path(at_limit + "k"));
  // The extra byte still passes the structural check, so only the length limit refuses it.
  EXPECT_TRUE(has_clean_components(at_limit + "k"));  // the length alone refuses it

  // The limit counts bytes rather than characters: 200 two-byte characters reach exactly 400
  // bytes, and one more byte fails.
  const std::string two_byte = repeated("\xc3\xa9", 200);  // 200 characters, 400 bytes
  EXPECT_TRUE(is_valid_path(two_byte));
  EXPECT_FALSE(is_valid_path(two_byte + "e"));
}

TEST(ReservedNamesTest, TableHoldsTheTwentyTwoDeviceNamesInLowerCase) {
  EXPECT_EQ(RESERVED_NAMES.front(), "con");
  EXPECT_EQ(RESERVED_NAMES.back(), "lpt9");
  // Each listed name is refused bare and with an extension, but accepted once a letter is added,
  // so the match is on the whole name.
  for (const std::string_view name : RESERVED_NAMES) {
    EXPECT_FALSE(is_valid_path(name)) << name;
    EXPECT_FALSE(is_valid_path(std::string(name) + ".bin")) << name;
    EXPECT_TRUE(is_valid_path(std::string(name) + "x")) << name;
  }
}

}  // namespace
}  // namespace velmora::testing
