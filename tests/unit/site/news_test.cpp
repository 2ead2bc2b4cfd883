/*
 * Checks the news reader. parse_news accepts a document either as an object with a "nouvelles"
 * list or as a one-element array wrapping the list, and each item as an object or as an array of
 * three or four fields. Any malformed item or repeated key makes the whole document
 * unreadable_reply. Well-formed items then pass a date rule and a non-blank title rule, and only
 * the first six that pass are kept, with fields cut to 80, 600 and 20 code points. clean_news_text
 * trims, turns controls into spaces and cuts to a code-point length, and the small helpers below
 * build the JSON text fed to the reader.
 */
#include "site/news.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"

namespace velmora::testing {
namespace {

using namespace site;

// Counts are in units, not bytes: repeat("é", 81) is 81 code points but 162 bytes.
std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) {
    out += unit;
  }
  return out;
}

std::string item(std::string_view date, std::string_view titre) {
  return R"({"date":")" + std::string(date) + R"(","titre":")" + std::string(titre) + R"(","texte":"t"})";
}

// Wraps the items in the object form, separated by commas.
std::string document(const std::vector<std::string>& items) {
  std::string out = R"({"nouvelles":[)";
  for (std::size_t i = 0; i < items.size(); ++i) {
    out += (i == 0 ? "" : ",") + items[i];
  }
  return out + "]}";
}

std::vector<std::string> titles(const std::vector<NewsItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) {
    out.push_back(i.titre);
  }
  return out;
}

// items is compared only when readable is true.
struct DocumentCase {
  const char* name;
  std::string json;
  bool readable;
  std::vector<NewsItem> items;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const DocumentCase& c, std::ostream* os) {
  *os << c.name;
}

class NewsDocument : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(NewsDocument, ReadsBothFormsAndRefusesAnyMalformedItem) {
  const auto& c = GetParam();
  const auto news = parse_news(c.json);
  if (!c.readable) {
    ASSERT_FALSE(news) << c.json;
    EXPECT_EQ(news.error(), common::CommandError::unreadable_reply());
    return;
  }
  ASSERT_TRUE(news) << c.json;
  EXPECT_EQ(*news, c.items);
}

// An item without etiquette reads with an empty one.
const NewsItem kPlain{"2024-05-01", "Titre", "Texte", ""};
const NewsItem kTagged{"2024-05-01", "Titre", "Texte", "Maj"};

// Whitespace around the document is allowed. The outer array must have exactly one element and the
// object must name nouvelles exactly once. A null etiquette counts as malformed, not as absent,
// and item arrays of two or five fields are refused.
INSTANTIATE_TEST_SUITE_P(
    Table, NewsDocument,
    ::testing::Values(
        DocumentCase{"EmptyObjectList", R"({"nouvelles":[]})", true, {}},
        DocumentCase{"EmptyArrayList", " [[]]\r\n\t", true, {}}, DocumentCase{"EmptyObject", "{}", false, {}},
        DocumentCase{"EmptyArray", "[]", false, {}}, DocumentCase{"ArrayOfTwo", "[[],[]]", false, {}},
        DocumentCase{"NouvellesTwice", R"({"nouvelles":[],"nouvelles":[]})", false, {}},
        DocumentCase{"OtherKeysSkipped", R"({"version":2,"nouvelles":[],"x":{"y":[null]}})", true, {}},
        DocumentCase{"TrailingText", R"({"nouvelles":[]} x)", false, {}},
        DocumentCase{"ItemObjectWithoutEtiquette",
                     R"({"nouvelles":[{"titre":"Titre","texte":"Texte","date":"2024-05-01"}]})",
                     true,
                     {kPlain}},
        DocumentCase{
            "ItemObjectWithEtiquette",
            R"({"nouvelles":[{"date":"2024-05-01","titre":"Titre","texte":"Texte","etiquette":"Maj","autre":1}]})",
            true,
            {kTagged}},
        DocumentCase{"ItemArrayOfThree", R"([[["2024-05-01","Titre","Texte"]]])", true, {kPlain}},
        DocumentCase{"ItemArrayOfFour", R"([[["2024-05-01","Titre","Texte","Maj"]]])", true, {kTagged}},
        DocumentCase{"ItemArrayOfFive", R"([[["2024-05-01","Titre","Texte","Maj","x"]]])", false, {}},
        DocumentCase{"ItemArrayOfTwo", R"([[["2024-05-01","Titre"]]])", false, {}},
        DocumentCase{"NullEtiquette",
                     R"({"nouvelles":[{"date":"2024-05-01","titre":"T","texte":"x","etiquette":null}]})",
                     false,
                     {}},
        DocumentCase{"NullEtiquetteInArray", R"([[["2024-05-01","T","x",null]]])", false, {}},
        DocumentCase{"NoTexte", R"({"nouvelles":[{"date":"2024-05-01","titre":"T"}]})", false, {}},
        DocumentCase{
            "NumberTitre", R"({"nouvelles":[{"date":"2024-05-01","titre":1,"texte":"x"}]})", false, {}},
        DocumentCase{"TitreTwice",
                     R"({"nouvelles":[{"date":"2024-05-01","titre":"a","titre":"b","texte":"x"}]})",
                     false,
                     {}},
        // One malformed item among good ones, and even past the sixth kept one, spoils the document.
        DocumentCase{"MalformedSeventh",
                     document({item("2024-01-01", "1"), item("2024-01-01", "2"), item("2024-01-01", "3"),
                               item("2024-01-01", "4"), item("2024-01-01", "5"), item("2024-01-01", "6"),
                               R"({"date":"2024-01-01","titre":"7"})"}),
                     false,
                     {}}),
    case_name);

// Traced: items 2 (one-digit month) and 5 (blank title) fail the rules and are skipped, items 1,
// 3, 4, 6, 7 and 8 fill the six places, and items 9 and 10 are dropped by the cap.
TEST(NewsFilter, KeepsTheFirstSixItemsPassingTheDateAndTitleRules) {
  std::vector<std::string> items;
  for (int i = 1; i <= 10; ++i) {
    const std::string n = std::to_string(i);
    if (i == 2) {
      items.push_back(item("2024-5-02", n));  // one-digit month
    } else if (i == 5) {
      items.push_back(item("2024-05-05", " \\t\u3000 "));  // blanks only
    } else {
      // For i = 10 the day is "00", which still passes because the date rule checks only the
      // shape.
      items.push_back(item("2024-05-0" + std::to_string(i % 10), n));
    }
  }
  const auto news = parse_news(document(items));
  ASSERT_TRUE(news);
  EXPECT_EQ(titles(*news), (std::vector<std::string>{"1", "3", "4", "6", "7", "8"}));
}

// The seventh item breaks both rules but is never looked at; a structurally malformed seventh
// item, as in the MalformedSeventh case, still spoils the document.
TEST(NewsFilter, ItemsAfterTheSixthKeptOneAreDroppedUnchecked) {
  std::vector<std::string> items;
  for (int i = 1; i <= 6; ++i) {
    items.push_back(item("2024-01-01", std::to_string(i)));
  }
  items.push_back(item("not a date", " "));
  const auto news = parse_news(document(items));
  ASSERT_TRUE(news);
  EXPECT_EQ(news->size(), 6u);
}

struct DateCase {
  const char* date;
  bool kept;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const DateCase& c, std::ostream* os) {
  *os << '"' << c.date << '"';
}

class NewsDate : public ::testing::TestWithParam<DateCase> {};

// A bad date drops the item rather than failing the document. Only the shape is checked, not the
// calendar: 2024-99-99 and 0000-13-00 pass, while slashes, short parts, a time suffix, surrounding
// spaces, fullwidth digits and empty text fail.
TEST_P(NewsDate, IsTenBytesOfDigitsAndDashes) {
  const auto news = parse_news(document({item(GetParam().date, "Titre")}));
  ASSERT_TRUE(news);
  ASSERT_EQ(news->size(), GetParam().kept ? 1u : 0u) << GetParam().date;
  if (GetParam().kept) {
    EXPECT_EQ(news->front().date, GetParam().date);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, NewsDate,
                         ::testing::Values(DateCase{"2024-05-01", true}, DateCase{"2024-99-99", true},
                                           DateCase{"0000-13-00", true}, DateCase{"2024/05/01", false},
                                           DateCase{"24-05-01", false}, DateCase{"2024-05-01T10:00", false},
                                           DateCase{" 2024-05-01", false}, DateCase{"2024-05-01 ", false},
                                           DateCase{"2024-05-1", false}, DateCase{"2024-0a-01", false},
                                           DateCase{"２０２４-05-01", false}, DateCase{"", false}));

// Worked lengths: 81 title characters become 79 plus the ellipsis, 601 texte characters become 599
// plus it, and 25 accented letters (50 bytes) in etiquette become 19 plus it, so the limits are
// 80, 600 and 20 code points.
TEST(NewsFilter, CleansEachFieldToItsLength) {
  const std::string json = R"({"nouvelles":[{"date":"2024-05-01","titre":")" + repeat("t", 81) +
                           R"(","texte":")" + repeat("x", 601) + R"(","etiquette":")" + repeat("é", 25) +
                           R"("}]})";
  const auto news = parse_news(json);
  ASSERT_TRUE(news);
  ASSERT_EQ(news->size(), 1u);
  EXPECT_EQ(news->front().titre, repeat("t", 79) + "…");
  EXPECT_EQ(news->front().texte, repeat("x", 599) + "…");
  EXPECT_EQ(news->front().etiquette, repeat("é", 19) + "…");
}

TEST(NewsFilter, TheTitleRuleLooksAtTheTextBeforeCleaning) {
  // U+0001 is not white space: the title is not blank, though cleaning makes it a space.
  const auto news = parse_news(document({item("2024-05-01", "\\u0001"), item("2024-05-01", "\\u0085")}));
  ASSERT_TRUE(news);
  // U+0085 is white space, so that title is blank and dropped; U+0001 passes the rule and then
  // comes out as one space.
  EXPECT_EQ(titles(*news), (std::vector<std::string>{" "}));
}

// max is counted in code points.
struct CleanCase {
  const char* name;
  std::string text;
  std::size_t max;
  std::string cleaned;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const CleanCase& c, std::ostream* os) {
  *os << c.name;
}

class NewsClean : public ::testing::TestWithParam<CleanCase> {};

TEST_P(NewsClean, TrimsReplacesControlsAndCutsByCodePoint) {
  EXPECT_EQ(clean_news_text(GetParam().text, GetParam().max), GetParam().cleaned);
}

// Trimming comes first and removes only white space, so a control at an end becomes a space that
// stays. Each control becomes its own space, so \r\n gives two. U+2028 and U+2029 are trimmed at
// the ends but kept inside. The cut counts code points after trimming and replacement, and the
// ellipsis takes the last place: 79 letters plus two controls make 81, cut to 79 plus the
// ellipsis.
INSTANTIATE_TEST_SUITE_P(
    Table, NewsClean,
    ::testing::Values(
        CleanCase{"Title80Kept", repeat("a", 80), 80, repeat("a", 80)},
        CleanCase{"Title81Cut", repeat("a", 81), 80, repeat("a", 79) + "…"},
        CleanCase{"AccentIsOneCharacter", repeat("é", 80), 80, repeat("é", 80)},
        CleanCase{"AccentCut", repeat("é", 81), 80, repeat("é", 79) + "…"},
        CleanCase{"EmojiIsOneCharacter", repeat("🎮", 80), 80, repeat("🎮", 80)},
        CleanCase{"EmojiCut", repeat("🎮", 81), 80, repeat("🎮", 79) + "…"},
        CleanCase{"Label25", repeat("b", 25), 20, repeat("b", 19) + "…"},
        CleanCase{"Label20", repeat("b", 20), 20, repeat("b", 20)},
        CleanCase{"EllipsisCountsAsOne", repeat("c", 19) + "…", 20, repeat("c", 19) + "…"},
        CleanCase{"TwoSpacesAround", "  Mise à jour  ", 80, "Mise à jour"},
        CleanCase{"BreaksAndTabsInside", "un\ndeux\r\ntrois\tquatre", 600, "un deux  trois quatre"},
        CleanCase{"BreaksAndTabsAtTheEnds", "\n\t un\ndeux \r\n\t", 600, "un deux"},
        CleanCase{"UnicodeWhiteSpaceAtTheEnds", "\u00a0\u2003\u3000mot\u2028\u0085", 80, "mot"},
        CleanCase{"ControlAtAnEndBecomesSpace", "\x01mot\x1f", 80, " mot "},
        CleanCase{"C1ControlsAndDelete",
                  "a\u0085b\x7f"
                  "c\u009fd",
                  80, "a b c d"},
        CleanCase{"LineSeparatorsKeptInside", "a\u2028b\u2029c", 80, "a\u2028b\u2029c"},
        CleanCase{"CutCountsAfterTrim", "   " + repeat("d", 80) + "   ", 80, repeat("d", 80)},
        CleanCase{"CutAfterReplacement", repeat("e", 79) + "\x01\x01", 80, repeat("e", 79) + "…"},
        CleanCase{"Empty", "", 80, ""}, CleanCase{"BlankOnly", " \t\n", 80, ""}),
    case_name);

}  // namespace
}  // namespace velmora::testing
