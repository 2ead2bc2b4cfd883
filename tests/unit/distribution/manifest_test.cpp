/*
 * Tests parse_manifest on documents built from ManifestDoc, and then install_files, which joins a
 * Release and a Manifest into one list of files to install. The parser must accept both object and
 * positional array forms and skip unknown keys. It must check the format number only after the
 * whole document has been read, and report each fault with its kind, line and column.
 * install_files must list client files before pack files, which go under PACK_DIR. It must refuse
 * a mismatched id, bad paths, bad fingerprints and duplicates (with only ASCII letters folded),
 * quoting the first offending text. A const manifest and a moved one must give identical results.
 */
#include "velmora/distribution/manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "documents.h"

namespace velmora::testing {
namespace {

using namespace distribution;

// Joins entries with commas inside brackets. An empty list leaves the bracket as the last
// character, so nothing is popped and the result is [].
std::string files_of(std::initializer_list<std::string> entries) {
  std::string files = "[";
  for (const std::string& e : entries) {
    files += e + ",";
  }
  if (files.back() == ',') {
    files.pop_back();
  }
  return files + "]";
}

ManifestDoc with_files(std::initializer_list<std::string> entries) {
  ManifestDoc doc;
  doc.files = files_of(entries);
  return doc;
}

TEST(ParseManifestTest, ReadsEveryField) {
  ManifestDoc doc =
      with_files({entry("a/b.bin", kHashB, "18446744073709551615"),
                  R"({"path":"c","size":0,"sha256":")" + kHashC + R"(","source":"src/c.png"})"});
  doc.partial = "true";
  const Result<Manifest, ManifestError> manifest = parse_manifest(doc.text());
  ASSERT_TRUE(manifest.has_value()) << manifest.error().message;
  EXPECT_EQ(manifest->format, 1U);
  EXPECT_EQ(manifest->id, kHashA);
  EXPECT_TRUE(manifest->partial);
  EXPECT_FLOAT_EQ(manifest->settings.webp_quality, 82.5F);
  EXPECT_EQ(manifest->settings.lossy, std::vector<std::string>{"images"});
  EXPECT_EQ(manifest->settings.brotli_quality, 11U);
  ASSERT_EQ(manifest->files.size(), 2U);
  EXPECT_EQ(manifest->files[0].path, "a/b.bin");
  EXPECT_EQ(manifest->files[0].size, 18446744073709551615ULL);
  EXPECT_EQ(manifest->files[0].sha256, kHashB);
  EXPECT_EQ(manifest->files[0].source, std::nullopt);
  EXPECT_EQ(manifest->files[1].size, 0U);
  EXPECT_EQ(manifest->files[1].source, "src/c.png");
}

TEST(ParseManifestTest, ArrayFormsReadLikeObjects) {
  // Positional form: format, id, partial, settings, then files. Settings are webp_quality, lossy
  // and brotli_quality. Each entry is path, size and sha256, with an optional fourth source that
  // may be null.
  const std::string document = "[1,\"" + kHashA + R"(",false,[7,["a","b"],4],[["x",1,")" + kHashB +
                               R"("],["y",2,")" + kHashC + R"(",null],["z",3,")" + kHashC +
                               R"(","orig/z"]]])";
  const Result<Manifest, ManifestError> manifest = parse_manifest(document);
  ASSERT_TRUE(manifest.has_value()) << manifest.error().message;
  EXPECT_FALSE(manifest->partial);
  EXPECT_FLOAT_EQ(manifest->settings.webp_quality, 7.0F);
  EXPECT_EQ(manifest->settings.lossy, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(manifest->settings.brotli_quality, 4U);
  ASSERT_EQ(manifest->files.size(), 3U);
  EXPECT_EQ(manifest->files[0].source, std::nullopt);
  EXPECT_EQ(manifest->files[1].source, std::nullopt);
  EXPECT_EQ(manifest->files[2].source, "orig/z");
  EXPECT_EQ(manifest->files[2].path, "z");
  EXPECT_EQ(manifest->files[2].size, 3U);
}

TEST(ParseManifestTest, OptionalMembersAndUnknownKeys) {
  ManifestDoc doc =
      with_files({R"({"path":"a","size":1,"sha256":")" + kHashB + R"(","source":null,"x":[1]})"});
  // An empty member drops the key, so partial is absent and must default to false. Unknown keys
  // are skipped at the top level, inside settings and inside an entry, however deeply nested their
  // values are.
  doc.partial = "";
  doc.extra = R"("generator":{"name":"outil","args":[1,2,{"k":null}]},)";
  // The quality may be negative and written with an exponent: -1e2 reads as -100.
  doc.settings = R"({"webp_quality":-1e2,"lossy":[],"new_setting":true,"brotli_quality":0})";
  const Result<Manifest, ManifestError> manifest = parse_manifest(doc.text());
  ASSERT_TRUE(manifest.has_value()) << manifest.error().message;
  EXPECT_FALSE(manifest->partial);
  EXPECT_FLOAT_EQ(manifest->settings.webp_quality, -100.0F);
  EXPECT_EQ(manifest->files.at(0).source, std::nullopt);
}

TEST(ParseManifestTest, UnknownFormatIsCheckedAfterTheWholeRead) {
  ManifestDoc two;
  two.format = "2";
  const Result<Manifest, ManifestError> refused = parse_manifest(two.text());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ManifestErrorKind::InvalidData);
  EXPECT_EQ(refused.error().message, "format de paquet 2 inconnu");

  ManifestDoc zero;
  zero.format = "0";
  EXPECT_EQ(parse_manifest(zero.text()).error().message, "format de paquet 0 inconnu");

  // Another layout as well: the reader's fault, not the format message.
  ManifestDoc other = two;
  // With settings also removed, the structural error comes first and names settings. So the format
  // 2 refusal only appears once everything else has been read successfully.
  other.settings = "";
  const Result<Manifest, ManifestError> unreadable = parse_manifest(other.text());
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error().kind, ManifestErrorKind::InvalidData);
  EXPECT_NE(unreadable.error().message, "format de paquet 2 inconnu");
  EXPECT_NE(unreadable.error().message.find("settings"), std::string::npos) << unreadable.error().message;
}

struct FaultCase {
  std::string name;
  std::string document;
  ManifestErrorKind kind;
};

// Lets gtest print a case by its name instead of dumping its bytes in failure messages.
void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

class ManifestFaultTest : public ::testing::TestWithParam<FaultCase> {};

// Every refusal, whatever its kind, must give the place it was found as "ligne " and "colonne "
// text.
TEST_P(ManifestFaultTest, HasTheKindAndAPosition) {
  const Result<Manifest, ManifestError> manifest = parse_manifest(GetParam().document);
  ASSERT_FALSE(manifest.has_value()) << GetParam().document;
  EXPECT_EQ(manifest.error().kind, GetParam().kind) << manifest.error().message;
  EXPECT_NE(manifest.error().message.find("ligne "), std::string::npos) << manifest.error().message;
  EXPECT_NE(manifest.error().message.find("colonne "), std::string::npos) << manifest.error().message;
}

std::vector<FaultCase> faults() {
  const std::string valid = ManifestDoc{}.text();
  const auto doc = [](auto change) {
    ManifestDoc d;
    change(d);
    return d.text();
  };
  constexpr ManifestErrorKind kEnd = ManifestErrorKind::UnexpectedEnd;
  constexpr ManifestErrorKind kInvalid = ManifestErrorKind::InvalidData;
  // Cuts anywhere inside the text give UnexpectedEnd, while anything wrong after or inside a
  // complete document gives InvalidData. For example, CutAfterKey stops just before the first
  // colon, so the key is complete but the document ends.
  std::vector<FaultCase> cases = {
      {"Empty", "", kEnd},
      {"OnlyWhiteSpace", " \r\n\t", kEnd},
      {"CutInString", valid.substr(0, valid.find("data/a") + 3), kEnd},
      {"CutInArray", valid.substr(0, valid.find("[{") + 1), kEnd},
      {"CutAfterKey", valid.substr(0, valid.find(":")), kEnd},
      {"CutBeforeLastBrace", valid.substr(0, valid.size() - 1), kEnd},
      {"TrailingText", valid + "x", kInvalid},
      {"TrailingComma", valid + ",", kInvalid},
      {"ByteOrderMark", "\xEF\xBB\xBF" + valid, kInvalid},
      {"SyntaxError", "{\"format\":1,}", kInvalid},
      {"NoSettings", doc([](ManifestDoc& d) { d.settings = ""; }), kInvalid},
      {"SettingsWithoutLossy",
       doc([](ManifestDoc& d) { d.settings = R"({"webp_quality":1,"brotli_quality":1})"; }), kInvalid},
      {"SettingsQualityText",
       doc([](ManifestDoc& d) { d.settings = R"({"webp_quality":"1","lossy":[],"brotli_quality":1})"; }),
       kInvalid},
      {"SettingsBrotliNegative",
       doc([](ManifestDoc& d) { d.settings = R"({"webp_quality":1,"lossy":[],"brotli_quality":-1})"; }),
       kInvalid},
      {"SettingsLossyNumbers",
       doc([](ManifestDoc& d) { d.settings = R"({"webp_quality":1,"lossy":[1],"brotli_quality":1})"; }),
       kInvalid},
      {"SettingsArrayOfTwo", doc([](ManifestDoc& d) { d.settings = "[1,[]]"; }), kInvalid},
      {"PartialNull", doc([](ManifestDoc& d) { d.partial = "null"; }), kInvalid},
      {"PartialNumber", doc([](ManifestDoc& d) { d.partial = "0"; }), kInvalid},
      {"NoFiles", doc([](ManifestDoc& d) { d.files = ""; }), kInvalid},
      {"NoId", doc([](ManifestDoc& d) { d.id = ""; }), kInvalid},
      {"FormatText", doc([](ManifestDoc& d) { d.format = "\"1\""; }), kInvalid},
      {"FormatTooLarge", doc([](ManifestDoc& d) { d.format = "4294967297"; }), kInvalid},
      {"FormatTwice", doc([](ManifestDoc& d) { d.extra = "\"format\":1,"; }), kInvalid},
      {"FilesTwice", doc([](ManifestDoc& d) { d.extra = "\"files\":[],"; }), kInvalid},
      {"SourceNumber",
       doc([](ManifestDoc& d) { d.files = files_of({R"({"path":"a","size":1,"sha256":"x","source":3})"}); }),
       kInvalid},
      {"EntryPathTwice",
       doc([](ManifestDoc& d) { d.files = files_of({R"({"path":"a","path":"a","size":1,"sha256":"x"})"}); }),
       kInvalid},
      {"EntryWithoutSha", doc([](ManifestDoc& d) { d.files = files_of({R"({"path":"a","size":1})"}); }),
       kInvalid},
      {"EntryArrayOfTwo", doc([](ManifestDoc& d) { d.files = files_of({R"(["a",1])"}); }), kInvalid},
      {"EntryArrayOfFive", doc([](ManifestDoc& d) { d.files = files_of({R"(["a",1,"x",null,1])"}); }),
       kInvalid},
      {"EntrySizeFraction", doc([](ManifestDoc& d) { d.files = files_of({entry("a", kHashB, "0.5")}); }),
       kInvalid},
      {"EntrySizeTooLarge",
       doc([](ManifestDoc& d) { d.files = files_of({entry("a", kHashB, "18446744073709551616")}); }),
       kInvalid},
      {"ArrayOfFourWithoutFiles", "[1,\"" + kHashA + "\",false," + kSettings + "]", kInvalid},
      {"ArrayWithoutPartial", "[1,\"" + kHashA + "\"," + kSettings + ",[]]", kInvalid},
      {"TooDeep", std::string(200, '[') + std::string(200, ']'), kInvalid},
  };
  return cases;
}

// case_name is passed as the name generator, so each case appears under its own name.
INSTANTIATE_TEST_SUITE_P(Documents, ManifestFaultTest, ::testing::ValuesIn(faults()), case_name);

// ---- install_files ------------------------------------------------------------------------

Release release_with(std::vector<std::string> client_paths) {
  // Each client file gets sizes 10, 11, … in order, and the pack id equals kHashA, which is what
  // manifest_with uses. So install_files accepts the pair unless a case changes it.
  Release release;
  release.format = 1;
  release.launcher = {"1.0.0", "1.0.0", "/l", std::nullopt};
  release.pack = {kHashA, {100, kHashC}};
  std::uint64_t size = 10;
  for (std::string& path : client_paths) {
    release.client.push_back({std::move(path), {size++, kHashB}});
  }
  return release;
}

Manifest manifest_with(std::vector<Entry> files) {
  Manifest manifest;
  manifest.format = 1;
  manifest.id = kHashA;
  manifest.files = std::move(files);
  return manifest;
}

Entry pack_entry(std::string path, std::string sha256 = kHashB, std::uint64_t size = 5) {
  return Entry{std::move(path), size, std::move(sha256), std::nullopt};
}

TEST(InstallFilesTest, ClientFilesFirstThenPackFilesUnderPackDir) {
  const Release release = release_with({"c1", "c2"});
  Manifest manifest = manifest_with({pack_entry("p1", kHashC, 0), pack_entry("d/p2", kHashA, 9)});
  manifest.files[1].source = "ignored";
  // Client files keep release order and come first. Pack entries follow with PACK_DIR and a slash
  // prepended, keeping their own size and fingerprint; source plays no part in the list.
  const Result<std::vector<ReleaseFile>, std::string> list = install_files(release, manifest);
  ASSERT_TRUE(list.has_value()) << list.error();
  EXPECT_EQ(
      *list,
      (std::vector<ReleaseFile>{
          {"c1", {10, kHashB}}, {"c2", {11, kHashB}}, {"game/p1", {0, kHashC}}, {"game/d/p2", {9, kHashA}}}));
}

TEST(InstallFilesTest, EmptyPackGivesTheClientFilesAlone) {
  const Result<std::vector<ReleaseFile>, std::string> list =
      install_files(release_with({"client.exe"}), manifest_with({}));
  ASSERT_TRUE(list.has_value()) << list.error();
  EXPECT_EQ(*list, (std::vector<ReleaseFile>{{"client.exe", {10, kHashB}}}));
}

TEST(InstallFilesTest, PackDirAndManifestFileNames) {
  EXPECT_EQ(PACK_DIR, "game");
  EXPECT_EQ(MANIFEST_FILE, "paquet.json");
}

struct ListRefusal {
  std::string name;
  std::vector<std::string> client;
  std::vector<Entry> files;
  std::string message;
  // Defaults to the release's pack id, so only cases that set it test the id check.
  std::string manifest_id = kHashA;
};

void PrintTo(const ListRefusal& c, std::ostream* os) {
  *os << c.name;
}

class InstallFilesRefusalTest : public ::testing::TestWithParam<ListRefusal> {};

TEST_P(InstallFilesRefusalTest, GivesTheMessage) {
  const ListRefusal& c = GetParam();
  Manifest manifest = manifest_with(c.files);
  manifest.id = c.manifest_id;
  const Result<std::vector<ReleaseFile>, std::string> list = install_files(release_with(c.client), manifest);
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error(), c.message);
}

// The list taken from a manifest that is given up is judged the same way: every text quoted in a
// refusal is read before anything is taken from the entries.
TEST_P(InstallFilesRefusalTest, GivesTheSameMessageFromAManifestGivenUp) {
  const ListRefusal& c = GetParam();
  Manifest manifest = manifest_with(c.files);
  manifest.id = c.manifest_id;
  const Result<std::vector<ReleaseFile>, std::string> list =
      install_files(release_with(c.client), std::move(manifest));
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error(), c.message);
}

// Forty entries with sources, listed once from a const manifest and once from a moved copy, must
// give equal lists.
TEST(InstallFilesTest, AManifestGivenUpGivesTheSameList) {
  const Release release = release_with({"c1", "c2"});
  std::vector<Entry> entries;
  for (int i = 0; i < 40; ++i) {
    entries.push_back(pack_entry("dir/a-long-enough-path-" + std::to_string(i), i % 2 == 0 ? kHashA : kHashC,
                                 static_cast<std::uint64_t>(i)));
    entries.back().source = "src";
  }
  const Manifest manifest = manifest_with(entries);
  const Result<std::vector<ReleaseFile>, std::string> kept = install_files(release, manifest);
  // The copy is moved in, so the original stays whole for the comparison.
  const Result<std::vector<ReleaseFile>, std::string> taken = install_files(release, Manifest(manifest));
  ASSERT_TRUE(kept.has_value()) << kept.error();
  ASSERT_TRUE(taken.has_value()) << taken.error();
  EXPECT_EQ(*taken, *kept);
}

std::string upper_hash() {
  std::string hash = kHashB;
  hash[0] = 'A';
  return hash;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, InstallFilesRefusalTest,
    ::testing::Values(
        ListRefusal{"IdDiffersInCase",
                    {"c"},
                    {},
                    "le manifeste du paquet ne correspond pas à la version",
                    std::string(64, 'A')},
        ListRefusal{"IdDiffers",
                    {"c"},
                    {pack_entry("../x")},
                    "le manifeste du paquet ne correspond pas à la version",
                    kHashB},
        ListRefusal{
            "ParentPath", {"c"}, {pack_entry("ok"), pack_entry("../x")}, "fichier du paquet invalide : ../x"},
        ListRefusal{"HiddenFolder", {"c"}, {pack_entry(".cache/x")}, "fichier du paquet invalide : .cache/x"},
        ListRefusal{"DeviceName", {"c"}, {pack_entry("con.dat")}, "fichier du paquet invalide : con.dat"},
        ListRefusal{
            "AbsolutePath", {"c"}, {pack_entry("/etc/passwd")}, "fichier du paquet invalide : /etc/passwd"},
        ListRefusal{"EmptyPath", {"c"}, {pack_entry("")}, "fichier du paquet invalide : "},
        ListRefusal{"UpperCaseFingerprint",
                    {"c"},
                    {pack_entry("a", upper_hash())},
                    "empreinte invalide : " + upper_hash()},
        ListRefusal{"EmptyFingerprint", {"c"}, {pack_entry("a", "")}, "empreinte invalide : "},
        ListRefusal{
            "PathBeforeFingerprint", {"c"}, {pack_entry("a|b", "x")}, "fichier du paquet invalide : a|b"},
        ListRefusal{"FingerprintAfterADuplicate",
                    {"c"},
                    {pack_entry("a/b"), pack_entry("A/B"), pack_entry("z", upper_hash())},
                    "empreinte invalide : " + upper_hash()},
        ListRefusal{"InvalidPathAfterADuplicate",
                    {"x", "X"},
                    {pack_entry("ok"), pack_entry("nul")},
                    "fichier du paquet invalide : nul"},
        ListRefusal{"PackFilesDifferingInCase",
                    {"c"},
                    {pack_entry("a/b"), pack_entry("A/B")},
                    "fichier en double : game/A/B"},
        ListRefusal{"SamePackFileTwice",
                    {"c"},
                    {pack_entry("x"), pack_entry("y"), pack_entry("x")},
                    "fichier en double : game/x"},
        ListRefusal{
            "ManifestItself", {"c"}, {pack_entry("paquet.json")}, "fichier en double : game/paquet.json"},
        ListRefusal{"ManifestItselfUpperCase",
                    {"c"},
                    {pack_entry("PAQUET.JSON")},
                    "fichier en double : game/PAQUET.JSON"},
        ListRefusal{"BelowTheManifest",
                    {"c"},
                    {pack_entry("paquet.json/x")},
                    "fichier du paquet invalide : paquet.json/x"},
        ListRefusal{"DeepBelowTheManifestInUpperCase",
                    {"c"},
                    {pack_entry("a"), pack_entry("Paquet.JSON/d/x")},
                    "fichier du paquet invalide : Paquet.JSON/d/x"},
        ListRefusal{"BelowTheManifestBeforeADuplicate",
                    {"c"},
                    {pack_entry("a"), pack_entry("A"), pack_entry("paquet.json/x")},
                    "fichier du paquet invalide : paquet.json/x"},
        ListRefusal{"ClientFilesDifferingInCase",
                    {"Lisez-moi.txt", "lisez-moi.txt"},
                    {},
                    "fichier en double : lisez-moi.txt"},
        ListRefusal{"ClientDuplicateBeforePackDuplicate",
                    {"a", "A"},
                    {pack_entry("p"), pack_entry("P")},
                    "fichier en double : A"},
        ListRefusal{"FirstDuplicateInListOrder",
                    {"c"},
                    {pack_entry("m"), pack_entry("n"), pack_entry("N"), pack_entry("M")},
                    "fichier en double : game/N"}),
    case_name);

// The list holds the one client file plus both pack files, three in all, since the two names
// differ outside ASCII.
TEST(InstallFilesTest, OnlyAsciiLettersAreFolded) {
  // "É" and "é" differ beyond ASCII: two files.
  const Result<std::vector<ReleaseFile>, std::string> list = install_files(
      release_with({"c"}), manifest_with({pack_entry("\xc3\x89t\xc3\xa9"), pack_entry("\xc3\xa9t\xc3\xa9")}));
  ASSERT_TRUE(list.has_value()) << list.error();
  EXPECT_EQ(list->size(), 3U);
  // Pack paths that only look like the manifest's stay distinct.
  for (const char* path : {"sub/paquet.json", "sub/paquet.json/x", "paquet.json.d/x", "paquet.jsonx"}) {
    // Only the exact top-level name clashes; the same name in a subfolder, or used as a prefix, is
    // accepted.
    EXPECT_TRUE(install_files(release_with({"c"}), manifest_with({pack_entry(path)})).has_value()) << path;
  }
}

}  // namespace
}  // namespace velmora::testing
