// The record mapping: object and array forms, presence rules, repeated and unknown keys, the
// typed values and their ranges. The records mirror the launcher's own file formats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "case_name.h"
#include "velmora/json/json.h"

namespace velmora::testing {
namespace {

using namespace json;

// Simplest record in the file, with two required fields and no presence tags. Its array form is
// [size, sha256] because the mapping lists size first.
struct Blob {
  std::uint64_t size = 0;
  std::string sha256;
};

// eclats is an optional with no presence tag. The tests show that in the object form it may be
// missing or null. In the array form it still takes a slot.
struct Account {
  std::string username;
  std::optional<std::uint64_t> eclats;
};

// The last field, etiquette, is mapped as Omittable. An array may end before it, which leaves it
// at the empty string, but a null in its place is refused.
struct NewsItem {
  std::string date;
  std::string titre;
  std::string texte;
  std::string etiquette;
};

// executable is both an optional and Omittable. It may be left off the end of the array, given as
// null, or given as a Blob in either form.
struct LauncherRelease {
  std::string latest;
  std::string minimum;
  std::string download;
  std::optional<Blob> executable;
};

// Single optional field, so its array form is exactly one element, which may be null.
struct Settings {
  std::optional<std::string> install_dir;
};

// Entry type of State::files. All three fields are required.
struct Installed {
  std::uint64_t size = 0;
  std::string sha256;
  std::uint64_t modified = 0;
};

// files is read from a JSON object whose keys become map keys. A repeated key replaces the earlier
// entry.
struct State {
  std::uint32_t format = 0;
  std::map<std::string, Installed> files;
};

// Same shape as Blob plus a path, but its mapping restricts it to the object form.
struct ReleaseFile {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;
};

// Nested inside Manifest, so a Manifest array form carries it as an inner three-element array.
struct PackSettings {
  double webp_quality = 0;
  std::vector<std::string> lossy;
  std::uint32_t brotli_quality = 0;
};

// source is an optional mapped as Omittable, so an Entry array has three or four elements. A
// fourth element may be null.
struct Entry {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;
  std::optional<std::string> source;
};

// partial is a plain bool mapped as Presence::Optional. Missing from an object, it keeps false. It
// sits in the middle, so the array form still needs all five values.
struct Manifest {
  std::uint32_t format = 0;
  std::string id;
  bool partial = false;
  PackSettings settings;
  std::vector<Entry> files;
};

// Reads only format from a larger document; every other key is skipped.
struct Header {
  std::uint32_t format = 0;
};

// extra holds any JSON as a Value. It must be present, but null is accepted.
struct Raw {
  std::string name;
  Value extra;
};

// Covers the type limits when a record is read from an already parsed Value instead of from text.
struct Numbers {
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  double d = 0;
};

// Record with zero fields. The tests accept an object with any keys and the empty array, and write
// it as {}.
struct Empty {};

}  // namespace
}  // namespace velmora::testing

// The test records' mappings.
template <>
struct velmora::json::Record<velmora::testing::Blob> {
  // The tuple order is the array element order and the key order when writing, so Blob{12, "ab"}
  // reads from [12, "ab"] and writes {"size":12,"sha256":"ab"}.
  static constexpr auto fields =
      std::make_tuple(field("size", &testing::Blob::size), field("sha256", &testing::Blob::sha256));
};
template <>
struct velmora::json::Record<velmora::testing::Account> {
  // No Presence argument here; the std::optional member type alone lets eclats be missing or null
  // in the object form.
  static constexpr auto fields = std::make_tuple(field("username", &testing::Account::username),
                                                 field("eclats", &testing::Account::eclats));
};
template <>
struct velmora::json::Record<velmora::testing::NewsItem> {
  // Only the last field is Omittable, which gives the "3 à 4" element range the tests expect for
  // the array form.
  static constexpr auto fields =
      std::make_tuple(field("date", &testing::NewsItem::date), field("titre", &testing::NewsItem::titre),
                      field("texte", &testing::NewsItem::texte),
                      field("etiquette", &testing::NewsItem::etiquette, Presence::Omittable));
};
template <>
struct velmora::json::Record<velmora::testing::LauncherRelease> {
  // Omittable on an optional record field: the array form takes three or four elements, and a
  // fourth null leaves executable empty.
  static constexpr auto fields =
      std::make_tuple(field("latest", &testing::LauncherRelease::latest),
                      field("minimum", &testing::LauncherRelease::minimum),
                      field("download", &testing::LauncherRelease::download),
                      field("executable", &testing::LauncherRelease::executable, Presence::Omittable));
};
template <>
struct velmora::json::Record<velmora::testing::Settings> {
  // One field, so the array form must hold exactly one element.
  static constexpr auto fields = std::make_tuple(field("install_dir", &testing::Settings::install_dir));
};
template <>
struct velmora::json::Record<velmora::testing::Installed> {
  // Three required fields; the map tests reach this mapping through State::files, in both forms.
  static constexpr auto fields =
      std::make_tuple(field("size", &testing::Installed::size), field("sha256", &testing::Installed::sha256),
                      field("modified", &testing::Installed::modified));
};
template <>
struct velmora::json::Record<velmora::testing::State> {
  // The map member is read only from a JSON object, and the State record itself still accepts the
  // array form.
  static constexpr auto fields =
      std::make_tuple(field("format", &testing::State::format), field("files", &testing::State::files));
};
template <>
struct velmora::json::Record<velmora::testing::ReleaseFile> {
  static constexpr auto fields =
      std::make_tuple(field("path", &testing::ReleaseFile::path), field("size", &testing::ReleaseFile::size),
                      field("sha256", &testing::ReleaseFile::sha256));
  // Forms::ObjectOnly makes an array refused with "objet attendu" instead of being matched by
  // position; records without this member accept both forms in the tests.
  static constexpr Forms forms = Forms::ObjectOnly;
};
template <>
struct velmora::json::Record<velmora::testing::PackSettings> {
  // Plain members with no presence tags, so all three are required in either form.
  static constexpr auto fields =
      std::make_tuple(field("webp_quality", &testing::PackSettings::webp_quality),
                      field("lossy", &testing::PackSettings::lossy),
                      field("brotli_quality", &testing::PackSettings::brotli_quality));
};
template <>
struct velmora::json::Record<velmora::testing::Entry> {
  // source last and Omittable, so Entry arrays in a Manifest may have three or four elements.
  static constexpr auto fields =
      std::make_tuple(field("path", &testing::Entry::path), field("size", &testing::Entry::size),
                      field("sha256", &testing::Entry::sha256),
                      field("source", &testing::Entry::source, Presence::Omittable));
};
template <>
struct velmora::json::Record<velmora::testing::Manifest> {
  // Presence::Optional on partial only relaxes the object form; in the array form settings and
  // files come after it, so its slot is always counted.
  static constexpr auto fields = std::make_tuple(
      field("format", &testing::Manifest::format), field("id", &testing::Manifest::id),
      field("partial", &testing::Manifest::partial, Presence::Optional),
      field("settings", &testing::Manifest::settings), field("files", &testing::Manifest::files));
};
template <>
struct velmora::json::Record<velmora::testing::Header> {
  // Only format is mapped; unknown keys around it are skipped, and an array must have one element.
  static constexpr auto fields = std::make_tuple(field("format", &testing::Header::format));
};
template <>
struct velmora::json::Record<velmora::testing::Raw> {
  // A Value field takes whatever JSON appears there and writes it back as it was read.
  static constexpr auto fields =
      std::make_tuple(field("name", &testing::Raw::name), field("extra", &testing::Raw::extra));
};
template <>
struct velmora::json::Record<velmora::testing::Numbers> {
  // Same types as elsewhere, checked here at their upper limits through read on a parsed document.
  static constexpr auto fields =
      std::make_tuple(field("u32", &testing::Numbers::u32), field("u64", &testing::Numbers::u64),
                      field("d", &testing::Numbers::d));
};
template <>
struct velmora::json::Record<velmora::testing::Empty> {
  // An empty tuple: zero fields to match, so the array form must be empty.
  static constexpr auto fields = std::make_tuple();
};

namespace velmora::testing {
namespace {

using namespace json;

// The description of a refusal, or "" when the document reads.
template <typename T>
std::string refusal(std::string_view json) {
  // parse_as yields either the record or an error carrying kind and description; returning "" on
  // success lets a test compare acceptance and refusal with one EXPECT_EQ.
  const auto result = parse_as<T>(json);
  return result ? std::string() : result.error().description;
}

// ---- Object and array forms -------------------------------------------------------------------

TEST(Record, ReadsTheObjectFormInAnyOrder) {
  // Key order in the object form does not matter; both orders give the same Blob.
  const auto a = parse_as<Blob>(R"({"size": 12, "sha256": "ab"})");
  const auto b = parse_as<Blob>(R"({"sha256": "ab", "size": 12})");
  ASSERT_TRUE(a.has_value());
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(a->size, 12u);
  EXPECT_EQ(a->sha256, "ab");
  EXPECT_EQ(b->size, 12u);
  EXPECT_EQ(b->sha256, "ab");
}

// Elements match fields by position, so swapping them puts text where the unsigned size is
// expected.
TEST(Record, ReadsTheArrayFormInFieldOrder) {
  const auto blob = parse_as<Blob>(R"([12, "ab"])");
  ASSERT_TRUE(blob.has_value());
  EXPECT_EQ(blob->size, 12u);
  EXPECT_EQ(blob->sha256, "ab");
  // The position is that of the first element, column 2, where the type check fails.
  EXPECT_EQ(refusal<Blob>(R"(["ab", 12])"), "type invalide : entier non signé attendu, ligne 1, colonne 2");
}

TEST(Record, RefusesOtherTypes) {
  // Anything other than an object or an array is refused at the value's first character; the
  // leading space in the second case moves it to column 2.
  EXPECT_EQ(refusal<Blob>("null"), "type invalide : objet ou tableau attendu, ligne 1, colonne 1");
  EXPECT_EQ(refusal<Blob>(" \"x\""), "type invalide : objet ou tableau attendu, ligne 1, colonne 2");
  EXPECT_EQ(refusal<Blob>("12"), "type invalide : objet ou tableau attendu, ligne 1, colonne 1");
}

TEST(Record, ReportsTheParserFaultFirst) {
  // The document ends before its closing brace, so the parser's UnexpectedEnd comes out instead of
  // any record check; column 28 is one past the 27 characters.
  const auto result = parse_as<Blob>(R"({"size": 12, "sha256": "ab")");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ErrorKind::UnexpectedEnd);
  EXPECT_EQ(result.error().description, "fin de document inattendue, ligne 1, colonne 28");
  // A complete array followed by stray text: the record would read, but the trailing character at
  // column 12 is still refused, as InvalidData.
  const auto trailing = parse_as<Blob>(R"([12, "ab"] x)");
  ASSERT_FALSE(trailing.has_value());
  EXPECT_EQ(trailing.error().kind, ErrorKind::InvalidData);
  EXPECT_EQ(trailing.error().description, "caractères après la fin du document, ligne 1, colonne 12");
}

// One row of the refusal table: a case name, the input, and the exact expected description.
struct Refusal {
  std::string name;
  std::string input;
  std::string description;
};

class BlobRefuses : public ::testing::TestWithParam<Refusal> {};

// Every row is a record-level or range refusal, so the kind is always InvalidData, unlike the
// parser fault above.
TEST_P(BlobRefuses, WithItsPosition) {
  const auto result = parse_as<Blob>(GetParam().input);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ErrorKind::InvalidData);
  EXPECT_EQ(result.error().description, GetParam().description);
}

// A missing field is reported at the object's closing brace, for example column 15 in
// {"size":123456}. A repeated key is reported at its second occurrence, before any missing field.
// A wrong array length is reported at the opening bracket. A type or range fault is reported at
// the value. -1 is a range fault, not a type fault.
INSTANTIATE_TEST_SUITE_P(
    Table, BlobRefuses,
    ::testing::Values(
        Refusal{"size_alone", R"({"size":123456})", "champ « sha256 » manquant, ligne 1, colonne 15"},
        Refusal{"empty_object", "{}", "champ « size » manquant, ligne 1, colonne 2"},
        Refusal{"missing_on_last_line", "{\n  \"sha256\": \"x\"\n  }",
                "champ « size » manquant, ligne 3, colonne 3"},
        Refusal{"size_twice", R"({"size":1, "size":2, "sha256":"x"})",
                "champ « size » en double, ligne 1, colonne 12"},
        Refusal{"twice_before_missing", R"({"size":1,"size":1})",
                "champ « size » en double, ligne 1, colonne 11"},
        Refusal{"one_element", "[1]", "tableau de 1 élément, 2 attendus, ligne 1, colonne 1"},
        Refusal{"no_element", " []", "tableau de 0 élément, 2 attendus, ligne 1, colonne 2"},
        Refusal{"three_elements", R"([1, "x", 3])", "tableau de 3 éléments, 2 attendus, ligne 1, colonne 1"},
        Refusal{"size_as_text", R"({"size":"1","sha256":"x"})",
                "type invalide : entier non signé attendu, ligne 1, colonne 9"},
        Refusal{"size_null", R"({"size":null,"sha256":"x"})",
                "type invalide : entier non signé attendu, ligne 1, colonne 9"},
        Refusal{"sha_as_number", R"({"size":1,"sha256":5})",
                "type invalide : texte attendu, ligne 1, colonne 20"},
        Refusal{"sha_null", "[1, null]", "type invalide : texte attendu, ligne 1, colonne 5"},
        Refusal{"negative_size", R"([-1, "x"])",
                "nombre hors limites (0 à 18446744073709551615), ligne 1, colonne 2"},
        Refusal{"size_too_large", R"([18446744073709551616, "x"])",
                "nombre hors limites (0 à 18446744073709551615), ligne 1, colonne 2"}),
    case_name);

// ---- Unknown keys -----------------------------------------------------------------------------

TEST(Record, SkipsUnknownKeysAtEveryLevel) {
  // Unknown keys appear first, last and inside the nested executable object, and each carries
  // nested values that must be skipped whole.
  const auto release =
      parse_as<LauncherRelease>(R"({"x":[1,{"y":null}],"latest":"1.0.0","minimum":"0.1.0","download":"/l",)"
                                R"("executable":{"size":3,"extra":{"deep":[true]},"sha256":"ab"},"z":"w"})");
  // The streamed description is built only when the assertion fails, which makes a failure show
  // the refusal text.
  ASSERT_TRUE(release.has_value()) << release.error().description;
  ASSERT_TRUE(release->executable.has_value());
  EXPECT_EQ(release->executable->size, 3u);
  EXPECT_EQ(release->executable->sha256, "ab");
}

TEST(Record, UnknownKeysMayRepeat) {
  // A repeated unknown key is accepted, while a repeated mapped key is refused; refusal returns ""
  // on success.
  EXPECT_EQ(refusal<Blob>(R"({"x":1,"size":1,"x":2,"sha256":"a"})"), "");
}

TEST(Record, UnknownKeysMustStillBeValidJson) {
  // Skipped values are still parsed, so a syntax fault inside the unknown "x" array refuses the
  // document at the stray brace.
  const auto nested = parse_as<LauncherRelease>(
      R"({"latest":"1","minimum":"1","download":"/","executable":{"size":3,"sha256":"ab","x":[1,}]}})");
  ASSERT_FALSE(nested.has_value());
  EXPECT_EQ(nested.error().description, "caractère inattendu « } », ligne 1, colonne 88");
  // A lone UTF-16 surrogate escape inside a skipped string is still refused.
  const auto top = parse_as<Blob>(R"({"size":1,"sha256":"a","x":"\ud800"})");
  ASSERT_FALSE(top.has_value());
  EXPECT_EQ(top.error().description, "substitut UTF-16 isolé, ligne 1, colonne 29");
  // A leading zero in a skipped number is refused as an invalid number at that number.
  const auto number = parse_as<Blob>(R"({"x":01,"size":1,"sha256":"a"})");
  ASSERT_FALSE(number.has_value());
  EXPECT_EQ(number.error().description, "nombre invalide, ligne 1, colonne 7");
}

TEST(Record, RepeatedKeyInANestedRecordIsRefused) {
  // The duplicate check holds inside nested records too; the position is that of the second sha256
  // key.
  EXPECT_EQ(
      refusal<LauncherRelease>(
          R"({"latest":"1","minimum":"1","download":"/","executable":{"size":3,"sha256":"a","sha256":"a"}})"),
      "champ « sha256 » en double, ligne 1, colonne 80");
}

// ---- Presence rules ---------------------------------------------------------------------------

TEST(Presence, OptionalIsAbsentWhenMissingOrNullInTheObjectForm) {
  // A missing optional leaves it empty while the required username is still read.
  const auto missing = parse_as<Account>(R"({"username":"ana"})");
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->username, "ana");
  EXPECT_FALSE(missing->eclats.has_value());
  // An explicit null is treated the same as a missing key, even when it comes before the required
  // field.
  const auto null = parse_as<Account>(R"({"eclats":null,"username":"ana"})");
  ASSERT_TRUE(null.has_value());
  EXPECT_FALSE(null->eclats.has_value());
  // The full uint64 range is accepted inside the optional.
  const auto given = parse_as<Account>(R"({"username":"ana","eclats":18446744073709551615})");
  ASSERT_TRUE(given.has_value());
  EXPECT_EQ(given->eclats, std::uint64_t{18446744073709551615u});
}

TEST(Presence, OptionalMustBePresentInTheArrayForm) {
  // Optional does not shorten the array: one element is refused even though eclats may be empty,
  // while a null in the second slot is accepted.
  EXPECT_EQ(refusal<Account>(R"(["ana"])"), "tableau de 1 élément, 2 attendus, ligne 1, colonne 1");
  const auto null = parse_as<Account>(R"(["ana", null])");
  ASSERT_TRUE(null.has_value());
  EXPECT_FALSE(null->eclats.has_value());
  const auto given = parse_as<Account>(R"(["ana", 7])");
  ASSERT_TRUE(given.has_value());
  EXPECT_EQ(given->eclats, std::uint64_t{7});
  EXPECT_EQ(refusal<Account>(R"(["ana", 7, 8])"), "tableau de 3 éléments, 2 attendus, ligne 1, colonne 1");
  // A negative value is a range fault reported at the element, column 9 here.
  EXPECT_EQ(refusal<Account>(R"(["ana", -7])"),
            "nombre hors limites (0 à 18446744073709551615), ligne 1, colonne 9");
}

TEST(Presence, RequiredIsRequired) {
  // A missing required field is reported at the closing brace, column 12 in this input.
  EXPECT_EQ(refusal<Account>(R"({"eclats":1})"), "champ « username » manquant, ligne 1, colonne 12");
  // Null for a required text field is a type fault, not a missing field.
  EXPECT_EQ(refusal<Account>(R"({"username":null})"), "type invalide : texte attendu, ligne 1, colonne 13");
  EXPECT_EQ(refusal<Account>(R"({"username":"a","username":"b"})"),
            "champ « username » en double, ligne 1, colonne 17");
}

TEST(Presence, OmittableMayBeLeftOffTheArrayButNullIsRefused) {
  // With three elements the omitted etiquette keeps its default empty string.
  const auto three = parse_as<NewsItem>(R"(["2024-01-02","Titre","Texte"])");
  ASSERT_TRUE(three.has_value());
  EXPECT_EQ(three->etiquette, "");
  const auto four = parse_as<NewsItem>(R"(["2024-01-02","Titre","Texte","Mise à jour"])");
  ASSERT_TRUE(four.has_value());
  EXPECT_EQ(four->etiquette, "Mise à jour");
  // Leaving the key out of the object form also keeps the default.
  const auto object = parse_as<NewsItem>(R"({"texte":"T","titre":"t","date":"d"})");
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ(object->etiquette, "");
  // Omittable allows leaving off, not null: a plain string field refuses null in either form.
  EXPECT_EQ(refusal<NewsItem>(R"(["d","t","T",null])"), "type invalide : texte attendu, ligne 1, colonne 14");
  EXPECT_EQ(refusal<NewsItem>(R"({"date":"d","titre":"t","texte":"T","etiquette":null})"),
            "type invalide : texte attendu, ligne 1, colonne 49");
  // The expected count is given as a range because the last field may be left off; the position is
  // the opening bracket.
  EXPECT_EQ(refusal<NewsItem>(R"(["d","t"])"), "tableau de 2 éléments, 3 à 4 attendus, ligne 1, colonne 1");
  EXPECT_EQ(refusal<NewsItem>(R"(["d","t","T","e","x"])"),
            "tableau de 5 éléments, 3 à 4 attendus, ligne 1, colonne 1");
  EXPECT_EQ(refusal<NewsItem>(R"(["d","t",3])"), "type invalide : texte attendu, ligne 1, colonne 10");
}

TEST(Presence, OmittableOptionalRecord) {
  // A left-off optional record is empty; a null one is empty too; a nested record may itself use
  // the array form.
  const auto three = parse_as<LauncherRelease>(R"(["1.0.0","0.1.0","/l"])");
  ASSERT_TRUE(three.has_value());
  EXPECT_FALSE(three->executable.has_value());
  const auto null = parse_as<LauncherRelease>(R"(["1.0.0","0.1.0","/l",null])");
  ASSERT_TRUE(null.has_value());
  EXPECT_FALSE(null->executable.has_value());
  const auto blob = parse_as<LauncherRelease>(R"(["1.0.0","0.1.0","/l",[5,"ab"]])");
  ASSERT_TRUE(blob.has_value());
  ASSERT_TRUE(blob->executable.has_value());
  EXPECT_EQ(blob->executable->size, 5u);
  const auto absent = parse_as<LauncherRelease>(R"({"latest":"1","minimum":"1","download":"/"})");
  ASSERT_TRUE(absent.has_value());
  EXPECT_FALSE(absent->executable.has_value());
  // The nested Blob array has the wrong length, so the position is the inner bracket at column 14,
  // not the outer one.
  EXPECT_EQ(refusal<LauncherRelease>(R"(["1","1","/",[5]])"),
            "tableau de 1 élément, 2 attendus, ligne 1, colonne 14");
}

TEST(Presence, OptionalPlainValueKeepsItsDefaultAndRefusesNull) {
  // Reused in every Manifest below so only partial changes between cases.
  const std::string settings = R"({"webp_quality":80.5,"lossy":["png"],"brotli_quality":11})";
  // partial is absent, so it keeps its default false, and the rest of the record still reads.
  const auto without =
      parse_as<Manifest>(R"({"format":1,"id":"p","settings":)" + settings + R"(,"files":[]})");
  ASSERT_TRUE(without.has_value()) << without.error().description;
  EXPECT_FALSE(without->partial);
  EXPECT_DOUBLE_EQ(without->settings.webp_quality, 80.5);
  const auto with =
      parse_as<Manifest>(R"({"format":1,"id":"p","partial":true,"settings":)" + settings + R"(,"files":[]})");
  ASSERT_TRUE(with.has_value());
  EXPECT_TRUE(with->partial);
  // Presence::Optional permits absence only; null for a bool is refused at the null itself, column
  // 32.
  EXPECT_EQ(
      refusal<Manifest>(R"({"format":1,"id":"p","partial":null,"settings":)" + settings + R"(,"files":[]})"),
      "type invalide : booléen attendu, ligne 1, colonne 32");
  // The array form needs all five values, since settings and files follow partial.
  EXPECT_EQ(refusal<Manifest>(R"([1,"p",)" + settings + R"(,[]])"),
            "tableau de 4 éléments, 5 attendus, ligne 1, colonne 1");
  // Array form throughout: settings as [0.5,[],3], and entries with three elements, four with
  // null, and four with text.
  const auto array =
      parse_as<Manifest>(R"([1,"p",false,[0.5,[],3],[["a",1,"s"],["b",2,"t",null],["c",3,"u","v"]]])");
  ASSERT_TRUE(array.has_value()) << array.error().description;
  ASSERT_EQ(array->files.size(), 3u);
  EXPECT_FALSE(array->files[0].source.has_value());
  EXPECT_FALSE(array->files[1].source.has_value());
  EXPECT_EQ(array->files[2].source, std::optional<std::string>("v"));
  // A number in the omittable source slot is a type fault at that element.
  EXPECT_EQ(refusal<Manifest>(R"([1,"p",false,[0.5,[],3],[["a",1,"s",5]]])"),
            "type invalide : texte attendu, ligne 1, colonne 37");
}

TEST(Presence, SettingsFileForms) {
  // The JSON escape "\\" yields one backslash; the unknown "other" key is skipped.
  const auto object = parse_as<Settings>(R"({"install_dir":"C:\\Jeux","other":[1]})");
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ(object->install_dir, std::optional<std::string>("C:\\Jeux"));
  // These calls dereference without checking, and they rely on these inputs being accepted.
  EXPECT_FALSE(parse_as<Settings>("{}")->install_dir.has_value());
  EXPECT_FALSE(parse_as<Settings>(R"({"install_dir":null})")->install_dir.has_value());
  // An empty string is kept as present and is distinct from null.
  EXPECT_EQ(parse_as<Settings>(R"([""])")->install_dir, std::optional<std::string>(""));
  EXPECT_FALSE(parse_as<Settings>("[null]")->install_dir.has_value());
  // The expected count is exact here, since the one field is neither Omittable nor relaxed in the
  // array form.
  EXPECT_EQ(refusal<Settings>("[]"), "tableau de 0 élément, 1 attendu, ligne 1, colonne 1");
  EXPECT_EQ(refusal<Settings>(R"(["a","b"])"), "tableau de 2 éléments, 1 attendu, ligne 1, colonne 1");
  EXPECT_EQ(refusal<Settings>(R"({"install_dir":"a","install_dir":"b"})"),
            "champ « install_dir » en double, ligne 1, colonne 20");
}

TEST(Presence, HeaderSkipsEverythingButFormat) {
  // Unknown keys of any type on either side of format are skipped.
  const auto header = parse_as<Header>(R"({"version":"x","format":2,"client":{"odd":[]}})");
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->format, 2u);
  // An array longer than the one mapped field is refused rather than truncated.
  EXPECT_EQ(refusal<Header>(R"([1, 2])"), "tableau de 2 éléments, 1 attendu, ligne 1, colonne 1");
  EXPECT_EQ(refusal<Header>(R"({"format":"1"})"),
            "type invalide : entier non signé attendu, ligne 1, colonne 11");
}

TEST(Presence, EmptyRecord) {
  // Unknown keys make no difference to an empty record, but even one array element is too many.
  EXPECT_EQ(refusal<Empty>(R"({"a":1})"), "");
  EXPECT_EQ(refusal<Empty>("[]"), "");
  EXPECT_EQ(refusal<Empty>("[1]"), "tableau de 1 élément, 0 attendu, ligne 1, colonne 1");
  EXPECT_EQ(to_json(Empty{}), "{}");
}

// ---- ObjectOnly -------------------------------------------------------------------------------

TEST(Forms, ObjectOnlyRefusesTheArrayForm) {
  // The object form reads normally, in any key order.
  const auto object = parse_as<ReleaseFile>(R"({"sha256":"ab","path":"client.exe","size":4})");
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ(object->path, "client.exe");
  // Refused with a type fault at the bracket rather than matched by position.
  EXPECT_EQ(refusal<ReleaseFile>(R"(["client.exe",4,"ab"])"),
            "type invalide : objet attendu, ligne 1, colonne 1");
  // The restriction holds per element inside a vector; the position is that of the second element.
  EXPECT_EQ(refusal<std::vector<ReleaseFile>>(R"([{"path":"a","size":1,"sha256":"x"}, ["b",2,"y"]])"),
            "type invalide : objet attendu, ligne 1, colonne 38");
}

// ---- Maps ---------------------------------------------------------------------------------------

TEST(Map, LaterEntryWins) {
  // Two entries share key "b"; the second replaces the first whole, fields included, and entries
  // may mix array and object forms.
  const auto state = parse_as<State>(
      R"({"format":1,"files":{"b":[1,"x",2],"a":{"size":3,"sha256":"y","modified":4},"b":[5,"z",6]}})");
  ASSERT_TRUE(state.has_value()) << state.error().description;
  ASSERT_EQ(state->files.size(), 2u);
  EXPECT_EQ(state->files.at("a").size, 3u);
  EXPECT_EQ(state->files.at("b").size, 5u);
  EXPECT_EQ(state->files.at("b").sha256, "z");
  EXPECT_EQ(state->files.at("b").modified, 6u);
}

TEST(Map, KeysDifferingInCaseAreTwoEntries) {
  // Map keys are compared exactly, so "a" and "A" stay separate. std::map writes them in byte
  // order, which puts "A" before "a".
  const auto files = parse_as<std::map<std::string, std::uint32_t>>(R"({"a":1,"A":2})");
  ASSERT_TRUE(files.has_value());
  EXPECT_EQ(files->size(), 2u);
  EXPECT_EQ(to_json(*files), R"({"A":2,"a":1})");
}

TEST(Map, RefusesOtherTypesAndBadEntries) {
  // A map field refuses an array even though records around it accept both forms.
  EXPECT_EQ(refusal<State>(R"({"format":1,"files":[]})"),
            "type invalide : objet attendu, ligne 1, colonne 21");
  // Entry faults report the entry's own position: the inner array at column 26, then the inner
  // closing brace, then the repeated key.
  EXPECT_EQ(refusal<State>(R"({"format":1,"files":{"a":[1,"x"]}})"),
            "tableau de 2 éléments, 3 attendus, ligne 1, colonne 26");
  EXPECT_EQ(refusal<State>(R"({"format":1,"files":{"a":{"size":1,"sha256":"x"}}})"),
            "champ « modified » manquant, ligne 1, colonne 48");
  EXPECT_EQ(refusal<State>(R"({"format":1,"files":{"a":{"size":1,"sha256":"x","modified":1,"size":2}}})"),
            "champ « size » en double, ligne 1, colonne 62");
  // State in the array form with an empty object for files gives an empty map.
  const auto array = parse_as<State>(R"([1,{}])");
  ASSERT_TRUE(array.has_value());
  EXPECT_EQ(array->format, 1u);
  EXPECT_TRUE(array->files.empty());
}

// ---- Typed values -------------------------------------------------------------------------------

struct Number {
  // One row of a range table; accepted text must equal std::to_string of the result, so only
  // canonical integer spellings are listed as accepted.
  std::string text;
  bool accepted;
  std::string description;  // when refused
};

class U64 : public ::testing::TestWithParam<Number> {};
TEST_P(U64, Range) {
  // Integer targets are read straight from the document text, so the position is always column 1.
  const auto result = parse_as<std::uint64_t>(GetParam().text);
  EXPECT_EQ(result.has_value(), GetParam().accepted);
  if (result) {
    EXPECT_EQ(std::to_string(*result), GetParam().text);
  } else {
    EXPECT_EQ(result.error().description, GetParam().description);
  }
}
// -1 is out of range, but -0, fractions and exponents are type faults even when their value is a
// whole number. Strings, booleans and null are type faults too.
INSTANTIATE_TEST_SUITE_P(
    Table, U64,
    ::testing::Values(Number{"0", true, ""}, Number{"1", true, ""}, Number{"18446744073709551615", true, ""},
                      Number{"18446744073709551616", false,
                             "nombre hors limites (0 à 18446744073709551615), ligne 1, colonne 1"},
                      Number{"99999999999999999999999", false,
                             "nombre hors limites (0 à 18446744073709551615), ligne 1, colonne 1"},
                      Number{"-1", false,
                             "nombre hors limites (0 à 18446744073709551615), ligne 1, colonne 1"},
                      Number{"-0", false, "type invalide : entier non signé attendu, ligne 1, colonne 1"},
                      Number{"1.0", false, "type invalide : entier non signé attendu, ligne 1, colonne 1"},
                      Number{"1e2", false, "type invalide : entier non signé attendu, ligne 1, colonne 1"},
                      Number{"1E0", false, "type invalide : entier non signé attendu, ligne 1, colonne 1"},
                      Number{"-1.5", false, "type invalide : entier non signé attendu, ligne 1, colonne 1"},
                      Number{"\"1\"", false, "type invalide : entier non signé attendu, ligne 1, colonne 1"},
                      Number{"true", false, "type invalide : entier non signé attendu, ligne 1, colonne 1"},
                      Number{"null", false, "type invalide : entier non signé attendu, ligne 1, colonne 1"}),
    [](const auto& case_info) { return "case" + std::to_string(case_info.index); });

class U32 : public ::testing::TestWithParam<Number> {};
TEST_P(U32, Range) {
  // Same checks at the 32-bit limit: 4294967296 and any larger value, up to the uint64 maximum,
  // are range faults.
  const auto result = parse_as<std::uint32_t>(GetParam().text);
  EXPECT_EQ(result.has_value(), GetParam().accepted);
  if (result) {
    EXPECT_EQ(std::to_string(*result), GetParam().text);
  } else {
    EXPECT_EQ(result.error().description, GetParam().description);
  }
}
// The range text in the description follows the target type, here 0 to 4294967295.
INSTANTIATE_TEST_SUITE_P(
    Table, U32,
    ::testing::Values(Number{"0", true, ""}, Number{"4294967295", true, ""},
                      Number{"4294967296", false, "nombre hors limites (0 à 4294967295), ligne 1, colonne 1"},
                      Number{"18446744073709551615", false,
                             "nombre hors limites (0 à 4294967295), ligne 1, colonne 1"},
                      Number{"-1", false, "nombre hors limites (0 à 4294967295), ligne 1, colonne 1"},
                      Number{"-0", false, "type invalide : entier non signé attendu, ligne 1, colonne 1"},
                      Number{"1.0", false, "type invalide : entier non signé attendu, ligne 1, colonne 1"},
                      Number{"1e2", false, "type invalide : entier non signé attendu, ligne 1, colonne 1"}),
    [](const auto& case_info) { return "case" + std::to_string(case_info.index); });

TEST(Typed, Doubles) {
  // -12.5e-1 traces to -12.5 × 10⁻¹ = -1.25.
  EXPECT_DOUBLE_EQ(*parse_as<double>("0"), 0.0);
  EXPECT_DOUBLE_EQ(*parse_as<double>("-12.5e-1"), -1.25);
  EXPECT_DOUBLE_EQ(*parse_as<double>("1E3"), 1000.0);
  EXPECT_DOUBLE_EQ(*parse_as<double>("18446744073709551616"), 18446744073709551616.0);
  // Underflow is accepted as zero, even with a long run of leading zeros in the mantissa.
  EXPECT_DOUBLE_EQ(*parse_as<double>("1e-400"), 0.0);
  EXPECT_DOUBLE_EQ(*parse_as<double>("0.0000000000000000000000001e-400"), 0.0);
  // EXPECT_DOUBLE_EQ treats -0.0 as equal to 0.0, so this checks only that the value is read.
  EXPECT_DOUBLE_EQ(*parse_as<double>("-0.0"), 0.0);
  // Overflow of a double is refused, without the range text the integer faults carry. 0.01e311 is
  // 1e309, which overflows.
  EXPECT_EQ(refusal<double>("1e400"), "nombre hors limites, ligne 1, colonne 1");
  EXPECT_EQ(refusal<double>("-1e400"), "nombre hors limites, ligne 1, colonne 1");
  EXPECT_EQ(refusal<double>("0.01e311"), "nombre hors limites, ligne 1, colonne 1");
  // Exponents at the edge of a 64-bit integer.
  EXPECT_EQ(refusal<double>("1e9223372036854775807"), "nombre hors limites, ligne 1, colonne 1");
  // A zero or small mantissa with the most negative 64-bit exponent reads as zero.
  EXPECT_DOUBLE_EQ(*parse_as<double>("0.0e-9223372036854775807"), 0.0);
  EXPECT_DOUBLE_EQ(*parse_as<double>("0.001e-9223372036854775807"), 0.0);
  // 0.001e311 = 1e308, which is in range, while 0.01e311 above is not.
  EXPECT_DOUBLE_EQ(*parse_as<double>("0.001e311"), 1e308);
  // Text is never read as a number, even when its content is numeric.
  EXPECT_EQ(refusal<double>("\"1\""), "type invalide : nombre attendu, ligne 1, colonne 1");
  // float goes through the same number reading; 0.5 is exact in float.
  EXPECT_DOUBLE_EQ(*parse_as<float>("0.5"), 0.5);
  // Beyond the float range: read, as an infinity.
  EXPECT_TRUE(std::isinf(*parse_as<float>("1e39")));
  EXPECT_TRUE(std::isinf(*parse_as<float>("-1e39")) && *parse_as<float>("-1e39") < 0);
}

TEST(Typed, SmallIntegersAndFloats) {
  // Narrow integers check their own limits, for example 256 for uint8_t.
  EXPECT_EQ(*parse_as<std::uint8_t>("255"), 255);
  EXPECT_EQ(refusal<std::uint8_t>("256"), "nombre hors limites (0 à 255), ligne 1, colonne 1");
  EXPECT_EQ(*parse_as<std::int8_t>("-128"), -128);
  EXPECT_EQ(*parse_as<std::uint16_t>("65535"), 65535);
  // uint8_t and int8_t are written as numbers, not as characters.
  EXPECT_EQ(to_json(std::vector<std::uint8_t>{0, 200}), "[0,200]");
  EXPECT_EQ(to_json(std::vector<std::int8_t>{-1}), "[-1]");
  // A float is written in its shortest form, 0.1 rather than its widened double digits.
  EXPECT_EQ(to_json(0.1f), "0.1");
  EXPECT_EQ(to_json(82.5f), "82.5");
  // A non-finite value is written as null, since JSON has no infinity.
  EXPECT_EQ(to_json(std::numeric_limits<float>::infinity()), "null");
  EXPECT_EQ(to_json(0.1), "0.1");
  EXPECT_EQ(to_json(std::string_view("a\"b")), R"("a\"b")");
}

TEST(Typed, SignedIntegers) {
  // The most negative int64 is accepted, as the edge of the signed range.
  EXPECT_EQ(*parse_as<std::int64_t>("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(*parse_as<std::int32_t>("-5"), -5);
  EXPECT_EQ(refusal<std::int32_t>("2147483648"),
            "nombre hors limites (-2147483648 à 2147483647), ligne 1, colonne 1");
  // Signed targets report "entier attendu", while unsigned ones report "entier non signé attendu".
  EXPECT_EQ(refusal<std::int32_t>("1.5"), "type invalide : entier attendu, ligne 1, colonne 1");
}

TEST(Typed, BoolTextVectorsNullAndValue) {
  EXPECT_TRUE(*parse_as<bool>("true"));
  EXPECT_FALSE(*parse_as<bool>("false"));
  // Booleans accept only true and false, not 1 or text.
  EXPECT_EQ(refusal<bool>("1"), "type invalide : booléen attendu, ligne 1, colonne 1");
  EXPECT_EQ(refusal<bool>("\"true\""), "type invalide : booléen attendu, ligne 1, colonne 1");
  // Escapes in text are decoded, so \n becomes a newline character.
  EXPECT_EQ(*parse_as<std::string>(R"("a\nb")"), "a\nb");
  EXPECT_EQ(refusal<std::string>("null"), "type invalide : texte attendu, ligne 1, colonne 1");
  EXPECT_EQ(*parse_as<std::vector<std::string>>(R"(["a","b"])"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(refusal<std::vector<std::string>>(R"(["a",1])"),
            "type invalide : texte attendu, ligne 1, colonne 6");
  EXPECT_EQ(refusal<std::vector<std::string>>(R"({})"),
            "type invalide : tableau attendu, ligne 1, colonne 1");
  // A bare std::optional maps null to nullopt, and it also works as a vector element.
  EXPECT_EQ(*parse_as<std::optional<std::uint32_t>>("null"), std::nullopt);
  EXPECT_EQ(*parse_as<std::optional<std::uint32_t>>("3"), std::optional<std::uint32_t>(3));
  EXPECT_EQ(*parse_as<std::vector<std::optional<bool>>>("[true,null]"),
            (std::vector<std::optional<bool>>{true, std::nullopt}));
  // The Value keeps the number text, so 2.50 is written back unchanged; keys come out in field
  // order, name first.
  const auto raw = parse_as<Raw>(R"({"extra":{"k":[1,2.50,"x"]},"name":"n"})");
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(raw->extra.type(), Value::Type::Object);
  EXPECT_EQ(to_json(*raw), R"({"name":"n","extra":{"k":[1,2.50,"x"]}})");
  // A Value field is still required: missing is refused, but null is accepted as a null Value.
  const auto raw_missing = parse_as<Raw>(R"({"name":"n"})");
  ASSERT_FALSE(raw_missing.has_value());
  const auto raw_null = parse_as<Raw>(R"({"name":"n","extra":null})");
  ASSERT_TRUE(raw_null.has_value());
  EXPECT_TRUE(raw_null->extra.is_null());
}

TEST(Typed, ReadFromAParsedValue) {
  // parse yields a generic Value; read maps a record from it with the same limits as parse_as.
  const auto document = parse(R"({"u32":4294967295,"u64":18446744073709551615,"d":-0.5})");
  ASSERT_TRUE(document.has_value());
  const auto numbers = read<Numbers>(*document);
  ASSERT_TRUE(numbers.has_value());
  EXPECT_EQ(numbers->u32, 4294967295u);
  EXPECT_EQ(numbers->u64, 18446744073709551615u);
  EXPECT_DOUBLE_EQ(numbers->d, -0.5);
  // object() gives the members in document order, so [0] is the u32 member; read works on any
  // sub-value.
  const auto u32 = read<std::uint32_t>(document->object()[0].value);
  ASSERT_TRUE(u32.has_value());
  EXPECT_EQ(*u32, 4294967295u);
}

// ---- Writing records ----------------------------------------------------------------------------

TEST(ToJson, WritesRecordsInFieldOrder) {
  // Writing always uses the object form, in field order, and an empty optional is written as null.
  EXPECT_EQ(to_json(Blob{12, "ab"}), R"({"size":12,"sha256":"ab"})");
  EXPECT_EQ(to_json(Account{"ana", std::nullopt}), R"({"username":"ana","eclats":null})");
  EXPECT_EQ(to_json(Account{"ana", 5}), R"({"username":"ana","eclats":5})");
  State state;
  state.format = 1;
  // Map keys are written in std::map order, so "B/c" comes before "b/c".
  state.files["b/c"] = Installed{1, "x", 2};
  state.files["B/c"] = Installed{3, "y", 0};
  EXPECT_EQ(
      to_json(state),
      R"({"format":1,"files":{"B/c":{"size":3,"sha256":"y","modified":0},"b/c":{"size":1,"sha256":"x","modified":2}}})");
  // Pretty style indents by two spaces, puts each array element on its own line, and escapes the
  // backslash.
  EXPECT_EQ(to_json(Settings{"C:\\x"}, Style::Pretty), "{\n  \"install_dir\": \"C:\\\\x\"\n}");
  EXPECT_EQ(to_json(PackSettings{0.1, {"a", "b"}, 11}, Style::Pretty),
            "{\n  \"webp_quality\": 0.1,\n  \"lossy\": [\n    \"a\",\n    \"b\"\n  ],\n  \"brotli_quality\": "
            "11\n}");
}

TEST(ToJson, RoundTrips) {
  // The record covers the uint64 maximum, a non-ASCII path, a newline in a path, and both an empty
  // and a present source.
  Manifest manifest;
  manifest.format = 1;
  manifest.id = "pack";
  manifest.partial = true;
  manifest.settings = PackSettings{82.25, {"png", "jpg"}, 9};
  manifest.files = {Entry{"a/é.txt", 18446744073709551615u, "ff", std::nullopt},
                    Entry{"b\n", 0, "00", "src"}};
  // For each style, reading then rewriting must reproduce the text exactly, and the edge values
  // must come back unchanged.
  for (const Style style : {Style::Compact, Style::Pretty}) {
    const std::string text = to_json(manifest, style);
    const auto back = parse_as<Manifest>(text);
    ASSERT_TRUE(back.has_value()) << back.error().description;
    EXPECT_EQ(to_json(*back, style), text);
    EXPECT_EQ(back->files[0].size, 18446744073709551615u);
    EXPECT_EQ(back->files[1].source, std::optional<std::string>("src"));
  }
}

// 100,000 entries with a present source on even indices only; the last entry is checked, and the
// rewrite must match the first text.
TEST(Scale, HundredThousandEntryManifest) {
  Manifest manifest;
  manifest.format = 1;
  manifest.id = std::string(64, 'a');
  manifest.settings = PackSettings{80, {"png"}, 11};
  manifest.files.reserve(100'000);
  for (std::uint64_t i = 0; i < 100'000; ++i) {
    manifest.files.push_back(Entry{"data/zone_" + std::to_string(i) + "/diffuse.webp", i,
                                   std::string(64, 'f'),
                                   i % 2 == 0 ? std::optional<std::string>("src") : std::nullopt});
  }
  const std::string text = to_json(manifest);
  const auto back = parse_as<Manifest>(text);
  ASSERT_TRUE(back.has_value()) << back.error().description;
  ASSERT_EQ(back->files.size(), 100'000u);
  EXPECT_EQ(back->files[99'999].path, "data/zone_99999/diffuse.webp");
  EXPECT_EQ(back->files[99'999].size, 99'999u);
  EXPECT_EQ(to_json(*back), text);
}

TEST(Writer, ValueTemplateUsesTheCodec) {
  // Writer calls chain; value() on a record or container writes it with the same mapping as
  // to_json, and an empty optional writes null.
  Writer writer;
  writer.begin_object().key("blob").value(Blob{1, "a"}).key("list").value(std::vector<std::uint32_t>{1, 2});
  writer.key("maybe").value(std::optional<std::string>{}).end_object();
  EXPECT_EQ(writer.text(), R"({"blob":{"size":1,"sha256":"a"},"list":[1,2],"maybe":null})");
}

}  // namespace
}  // namespace velmora::testing
