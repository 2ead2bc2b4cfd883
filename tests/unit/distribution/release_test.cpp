/*
 * Drives parse_release through tables of documents and checks the exact result or message it
 * returns. Documents are built with ReleaseDoc from documents.h, whose default text is read as a
 * valid release; each with_* helper changes one part of that default. The launcher_record,
 * pack_record and client_file helpers build the inner records. Refused values must give an exact
 * French message, and documents the JSON reading rejects must give kUnreadable followed by a
 * position and often a key name. Where two parts are wrong, the expected message shows which check
 * runs first.
 */
#include "velmora/distribution/release.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "documents.h"

namespace velmora::testing {
namespace {

using namespace distribution;

// Prefix of every message for a document the JSON reading rejected; tests match it with
// starts_with, so the reader's own wording after it may change.
constexpr std::string_view kUnreadable = "version publiée illisible : ";

// Builds a default document whose client is a JSON array of the given records, which must already
// be JSON text. Example: {"a","b"} gives "[a,b,", the comma is popped, and "]" makes "[a,b]".
ReleaseDoc with_client(std::initializer_list<std::string> files) {
  ReleaseDoc doc;
  doc.client = "[";
  for (const std::string& file : files) {
    doc.client += file + ",";
  }
  // Pops only a comma this loop added: with an empty list the text is "[", back() is '[', and the
  // result is "[]".
  if (doc.client.back() == ',') {
    doc.client.pop_back();
  }
  doc.client += "]";
  return doc;
}

// Default document with only the launcher part replaced by the given text, which may be any JSON
// for the case at hand.
ReleaseDoc with_launcher(std::string launcher) {
  ReleaseDoc doc;
  doc.launcher = std::move(launcher);
  return doc;
}

// Default document with only the pack part replaced.
ReleaseDoc with_pack(std::string pack) {
  ReleaseDoc doc;
  doc.pack = std::move(pack);
  return doc;
}

// One refusal row: the generated test's name, the document, and the exact error text parse_release
// must return.
struct RefusalCase {
  std::string name;
  std::string document;
  std::string message;
};

// Lets gtest show only the case name, not the whole document, when it prints a parameter.
void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

class ReleaseRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ReleaseRefusalTest, GivesTheMessage) {
  // ASSERT_FALSE comes first, so error() is read only from a failed result.
  const Result<Release, std::string> release = parse_release(GetParam().document);
  ASSERT_FALSE(release.has_value()) << GetParam().document;
  EXPECT_EQ(release.error(), GetParam().message);
}

// Copy of kHashB with the character at index 12 set to 'A'. The cases that use it expect a
// fingerprint refusal naming this text, while kHashB itself is accepted.
std::string upper_hash() {
  std::string hash = kHashB;
  hash[12] = 'A';
  return hash;
}

// Each row breaks one part of an otherwise valid document, or two parts to show which check wins.
// Format 2 is refused whatever follows it, even as the one-element array [2]. Format 0 and the
// largest 32-bit value are refused the same way, by number.
std::vector<RefusalCase> refusals() {
  // bad is shared by the launcher, pack and client rows, so one hash spelling is tried everywhere.
  const std::string bad = upper_hash();
  ReleaseDoc format_two_only;
  // Every part but the first is empty, yet the expected message is about format 2, so an unknown
  // format is reported before anything about the empty parts.
  format_two_only = ReleaseDoc{"2", "", "", "", "", ""};
  // A launcher that is only the number 42 could not be a launcher record; the format message still
  // comes first.
  ReleaseDoc format_two_odd_layout = with_launcher("42");
  format_two_odd_layout.format = "2";
  ReleaseDoc format_zero;
  format_zero.format = "0";
  ReleaseDoc format_max;
  // 4294967295 reads as a number but is an unknown format, while 4294967296 in the unreadable
  // table already fails while being read.
  format_max.format = "4294967295";
  // Launcher versions must parse with parse_version; the message quotes the text as written,
  // untrimmed, with the JSON escape \t turned into a real tab. latest is checked before minimum,
  // and both before download. A download is refused when empty, relative, starting with two
  // slashes, absolute or holding a backslash. Pack id errors carry no text, and the id is checked
  // before the manifest. Client names are refused with folders, a leading or trailing dot, a
  // device name, | or :, or the name game in any case. Hashes are checked before paths, and the
  // first bad file is reported.
  return {
      {"FormatTwoAlone", format_two_only.text(), "format de version 2 inconnu"},
      {"FormatTwoWithAnotherLayout", format_two_odd_layout.text(), "format de version 2 inconnu"},
      {"FormatTwoAsOneElementArray", "[2]", "format de version 2 inconnu"},
      {"FormatZero", format_zero.text(), "format de version 0 inconnu"},
      {"FormatLargest", format_max.text(), "format de version 4294967295 inconnu"},

      {"LatestTwoPieces", with_launcher(launcher_record("1.2")).text(), "version du lanceur invalide : 1.2"},
      {"LatestFourPieces", with_launcher(launcher_record("1.2.3.4")).text(),
       "version du lanceur invalide : 1.2.3.4"},
      {"LatestTrailingDot", with_launcher(launcher_record("1.2.3.")).text(),
       "version du lanceur invalide : 1.2.3."},
      {"LatestEmptyPiece", with_launcher(launcher_record("1..3")).text(),
       "version du lanceur invalide : 1..3"},
      {"LatestPreRelease", with_launcher(launcher_record("1.2.3-beta")).text(),
       "version du lanceur invalide : 1.2.3-beta"},
      {"LatestPrefix", with_launcher(launcher_record("v1.2.3")).text(),
       "version du lanceur invalide : v1.2.3"},
      {"LatestInnerSpace", with_launcher(launcher_record("1 .2.3")).text(),
       "version du lanceur invalide : 1 .2.3"},
      {"LatestMinus", with_launcher(launcher_record("-1.2.3")).text(),
       "version du lanceur invalide : -1.2.3"},
      {"LatestOverflow", with_launcher(launcher_record("4294967296.0.0")).text(),
       "version du lanceur invalide : 4294967296.0.0"},
      {"TextReportedUntrimmed", with_launcher(launcher_record(" 1.2 ")).text(),
       "version du lanceur invalide :  1.2 "},
      {"MinimumAfterValidLatest", with_launcher(launcher_record("1.2.3", "\\t1.x.3")).text(),
       "version du lanceur invalide : \t1.x.3"},
      {"LatestBeforeMinimum", with_launcher(launcher_record("a", "b")).text(),
       "version du lanceur invalide : a"},

      {"DownloadEmpty", with_launcher(launcher_record("1.0.0", "1.0.0", "")).text(),
       "téléchargement du lanceur hors du site : "},
      {"DownloadRelative", with_launcher(launcher_record("1.0.0", "1.0.0", "lanceur")).text(),
       "téléchargement du lanceur hors du site : lanceur"},
      {"DownloadOtherHost", with_launcher(launcher_record("1.0.0", "1.0.0", "//evil.example/x")).text(),
       "téléchargement du lanceur hors du site : //evil.example/x"},
      {"DownloadAbsoluteUrl",
       with_launcher(launcher_record("1.0.0", "1.0.0", "https://evil.example/x")).text(),
       "téléchargement du lanceur hors du site : https://evil.example/x"},
      {"DownloadBackslash", with_launcher(launcher_record("1.0.0", "1.0.0", "/a\\\\b")).text(),
       "téléchargement du lanceur hors du site : /a\\b"},
      {"DownloadSlashBackslash", with_launcher(launcher_record("1.0.0", "1.0.0", "/\\\\evil.example")).text(),
       "téléchargement du lanceur hors du site : /\\evil.example"},
      {"VersionBeforeDownload", with_launcher(launcher_record("1.0", "1.0.0", "x")).text(),
       "version du lanceur invalide : 1.0"},

      {"ExecutableUpperCase",
       with_launcher(
           R"({"latest":"1.0.0","minimum":"1.0.0","download":"/l","executable":{"size":1,"sha256":")" + bad +
           "\"}}")
           .text(),
       "empreinte invalide : " + bad},
      {"ExecutableShortInArrayForm",
       with_launcher(R"(["1.0.0","1.0.0","/l",[1,")" + kHashA.substr(1) + "\"]]").text(),
       "empreinte invalide : " + kHashA.substr(1)},
      {"DownloadBeforeExecutable",
       with_launcher(R"(["1.0.0","1.0.0","l",[1,")" + kHashA.substr(1) + "\"]]").text(),
       "téléchargement du lanceur hors du site : l"},

      {"PackIdUpperCase", with_pack(pack_record(bad)).text(), "empreinte du paquet invalide"},
      {"PackIdTooLong", with_pack(pack_record(kHashA + "a")).text(), "empreinte du paquet invalide"},
      {"PackIdEmpty", with_pack(pack_record("")).text(), "empreinte du paquet invalide"},
      {"ManifestShort", with_pack(pack_record(kHashA, kHashC.substr(1))).text(),
       "empreinte invalide : " + kHashC.substr(1)},
      {"ManifestLong", with_pack(pack_record(kHashA, kHashC + "c")).text(),
       "empreinte invalide : " + kHashC + "c"},
      {"PackIdBeforeManifest", with_pack(pack_record("x", "y")).text(), "empreinte du paquet invalide"},

      {"NoClientFile", with_client({}).text(), "aucun fichier du client"},
      {"ManifestBeforeEmptyClient",
       [] {
         // Built in a lambda so one document can hold both an empty client list and a bad manifest
         // hash. The manifest message is expected, so the pack is checked before the client list.
         ReleaseDoc doc = with_client({});
         doc.pack = pack_record(kHashA, "0");
         return doc.text();
       }(),
       "empreinte invalide : 0"},

      {"ClientUpperCaseHash", with_client({client_file("client.exe", bad)}).text(),
       "empreinte invalide : " + bad},
      {"ClientInFolder", with_client({client_file("sous/fichier")}).text(),
       "fichier du client invalide : sous/fichier"},
      {"ClientDotName", with_client({client_file(".config")}).text(), "fichier du client invalide : .config"},
      {"ClientDeviceName", with_client({client_file("con.txt")}).text(),
       "fichier du client invalide : con.txt"},
      {"ClientEmptyName", with_client({client_file("")}).text(), "fichier du client invalide : "},
      {"ClientTrailingDot", with_client({client_file("client.")}).text(),
       "fichier du client invalide : client."},
      {"ClientNamedGameUpper", with_client({client_file("GAME")}).text(),
       "le client ne peut pas s'appeler comme le paquet"},
      {"ClientNamedGameMixed", with_client({client_file("Game")}).text(),
       "le client ne peut pas s'appeler comme le paquet"},
      {"ClientNamedGame", with_client({client_file("game")}).text(),
       "le client ne peut pas s'appeler comme le paquet"},
      {"FingerprintBeforePath", with_client({client_file("a/b", "nope")}).text(),
       "empreinte invalide : nope"},
      {"PathBeforeGameName", with_client({client_file("game/x")}).text(),
       "fichier du client invalide : game/x"},
      {"LaterFileReported",
       with_client({client_file("client.exe"), client_file("ok.dll"), client_file("bad|name")}).text(),
       "fichier du client invalide : bad|name"},
      {"FirstBadFileWins", with_client({client_file("one:bad"), client_file("two", "x")}).text(),
       "fichier du client invalide : one:bad"},
  };
}

// case_name, from case_name.h, builds each generated test's name, so the name fields must differ
// from row to row.
INSTANTIATE_TEST_SUITE_P(Messages, ReleaseRefusalTest, ::testing::ValuesIn(refusals()), case_name);

// A document the JSON reading itself rejects, as opposed to one whose values break a release rule.
struct UnreadableCase {
  std::string name;
  std::string document;
  std::string names;  // a word the reader's description must hold ("" when it names no key)
};

void PrintTo(const UnreadableCase& c, std::ostream* os) {
  *os << c.name;
}

class ReleaseUnreadableTest : public ::testing::TestWithParam<UnreadableCase> {};

// The reader's own wording is not ours to fix; the prefix, the position and the key named are.
TEST_P(ReleaseUnreadableTest, IsUnreadable) {
  // Together the checks require the kUnreadable prefix, a line and a column from the reader, and
  // the named key when the row gives one.
  const Result<Release, std::string> release = parse_release(GetParam().document);
  ASSERT_FALSE(release.has_value()) << GetParam().document;
  EXPECT_TRUE(release.error().starts_with(kUnreadable)) << release.error();
  EXPECT_NE(release.error().find("ligne "), std::string::npos) << release.error();
  EXPECT_NE(release.error().find("colonne "), std::string::npos) << release.error();
  EXPECT_NE(release.error().find(GetParam().names), std::string::npos) << release.error();
}

// Each document puts a wrong JSON type, a wrong element count, a repeated or missing key, or
// broken syntax into one part, so the failure comes from reading rather than from release rules. A
// row that names a key expects the message to name the key that is repeated or missing. For
// FormatOnly that key is version, the first part absent.
std::vector<UnreadableCase> unreadable() {
  // Default text, reused for the byte order mark, trailing text, second document and cut-short
  // rows.
  const std::string valid = ReleaseDoc{}.text();
  ReleaseDoc format_string;
  // Format written as the JSON string "1" rather than a number.
  format_string.format = "\"1\"";
  ReleaseDoc format_big;
  format_big.format = "4294967296";
  ReleaseDoc format_negative;
  format_negative.format = "-1";
  ReleaseDoc format_fraction;
  format_fraction.format = "1.0";
  ReleaseDoc no_format;
  // With the format text empty, the expected message names the format key.
  no_format.format = "";
  ReleaseDoc version_number;
  version_number.version = "3";
  ReleaseDoc format_twice;
  // extra is text placed among the top-level members and ends in a comma. Here it repeats format,
  // and the repeated known key is refused even though json::parse keeps repeated keys.
  format_twice.extra = R"("format":1,)";
  ReleaseDoc pack_twice;
  pack_twice.extra = R"("pack":)" + pack_record() + ",";
  ReleaseDoc client_object;
  // A single client record where an array of records is needed.
  client_object.client = client_file("client.exe");
  ReleaseDoc client_array_form;
  // A client file in array form; unlike a Blob, a client file is read only from an object.
  client_array_form.client = R"([["client.exe",10,")" + kHashB + "\"]]";
  // client_file's third argument is the size text, so these rows try a negative, a fraction, an
  // exponent and one past the 64-bit maximum.
  ReleaseDoc client_size_negative = with_client({client_file("c", kHashB, "-1")});
  ReleaseDoc client_size_fraction = with_client({client_file("c", kHashB, "1.5")});
  ReleaseDoc client_size_exponent = with_client({client_file("c", kHashB, "1e3")});
  ReleaseDoc client_size_overflow = with_client({client_file("c", kHashB, "18446744073709551616")});
  // A repeated size and a missing size both name size in the message.
  ReleaseDoc client_size_twice =
      with_client({R"({"path":"c","size":1,"size":1,"sha256":")" + kHashB + "\"}"});
  ReleaseDoc client_without_size = with_client({R"({"path":"c","sha256":")" + kHashB + "\"}"});
  ReleaseDoc client_sha_number = with_client({R"({"path":"c","size":1,"sha256":7})"});
  ReleaseDoc client_nested_blob =
      with_client({R"({"path":"c","blob":{"size":1,"sha256":")" + kHashB + "\"}}"});
  // A launcher array holds latest, minimum, download and an optional executable, so two or five
  // elements are refused.
  ReleaseDoc launcher_short = with_launcher(R"(["1.0.0","1.0.0"])");
  ReleaseDoc launcher_long = with_launcher(R"(["1.0.0","1.0.0","/l",null,1])");
  ReleaseDoc launcher_no_download = with_launcher(R"({"latest":"1.0.0","minimum":"1.0.0"})");
  ReleaseDoc latest_twice =
      with_launcher(R"({"latest":"1.0.0","latest":"1.0.0","minimum":"1.0.0","download":"/"})");
  // download must be a string, while executable may be null.
  ReleaseDoc download_null = with_launcher(R"({"latest":"1.0.0","minimum":"1.0.0","download":null})");
  ReleaseDoc executable_string =
      with_launcher(R"({"latest":"1.0.0","minimum":"1.0.0","download":"/","executable":"x"})");
  // The manifest follows the Blob rules: both keys once each, or an array of exactly two elements.
  ReleaseDoc blob_size_only = with_pack(R"({"id":")" + kHashA + R"(","manifest":{"size":1}})");
  ReleaseDoc blob_one_element = with_pack(R"({"id":")" + kHashA + R"(","manifest":[1]})");
  ReleaseDoc blob_three_elements =
      with_pack(R"({"id":")" + kHashA + R"(","manifest":[1,")" + kHashC + R"(",2]})");
  ReleaseDoc blob_size_twice =
      with_pack(R"({"id":")" + kHashA + R"(","manifest":{"size":1,"size":1,"sha256":")" + kHashC + "\"}}");
  ReleaseDoc blob_sha_number = with_pack(R"({"id":")" + kHashA + R"(","manifest":{"size":1,"sha256":1}})");
  // The pack array form needs both the id and the manifest, so a single element is refused.
  ReleaseDoc pack_short = with_pack(R"([")" + kHashA + "\"]");
  ReleaseDoc id_twice =
      with_pack(R"({"id":")" + kHashA + R"(","id":")" + kHashA + R"(","manifest":[1,")" + kHashC + "\"]}");
  ReleaseDoc unknown_bad_value;
  // An unknown key is skipped, but its value must still be valid JSON; [1,2,] fails in the reader.
  unknown_bad_value.extra = R"("notes":[1,2,],)";
  // A top-level array gives the unknown-format refusal for [2], but arrays with format 1, of one
  // or five elements, are unreadable.
  return {
      {"Empty", "", ""},
      {"OnlySpaces", "  \n", ""},
      {"ByteOrderMark", "\xEF\xBB\xBF" + valid, ""},
      {"TrailingText", valid + " x", ""},
      {"TrailingSecondDocument", valid + valid, ""},
      {"CutShort", valid.substr(0, valid.size() - 1), ""},
      {"FormatOnly", R"({"format":1})", "version"},
      {"FormatAsString", format_string.text(), ""},
      {"FormatTooLarge", format_big.text(), ""},
      {"FormatNegative", format_negative.text(), ""},
      {"FormatFraction", format_fraction.text(), ""},
      {"FormatMissing", no_format.text(), "format"},
      {"FormatTwice", format_twice.text(), "format"},
      {"VersionNotText", version_number.text(), ""},
      {"PackTwice", pack_twice.text(), "pack"},
      {"ArrayOfFive", "[1,\"v\"," + launcher_record() + ",[" + client_file("c") + "]," + pack_record() + "]",
       ""},
      {"ArrayOfOne", "[1]", ""},
      {"NotAnObject", "\"release\"", ""},
      {"ClientNotAnArray", client_object.text(), ""},
      {"ClientFileAsArray", client_array_form.text(), ""},
      {"ClientSizeNegative", client_size_negative.text(), ""},
      {"ClientSizeFraction", client_size_fraction.text(), ""},
      {"ClientSizeExponent", client_size_exponent.text(), ""},
      {"ClientSizeOverflow", client_size_overflow.text(), ""},
      {"ClientSizeTwice", client_size_twice.text(), "size"},
      {"ClientWithoutSize", client_without_size.text(), "size"},
      {"ClientShaNotText", client_sha_number.text(), ""},
      {"ClientBlobNested", client_nested_blob.text(), "size"},
      {"LauncherArrayOfTwo", launcher_short.text(), ""},
      {"LauncherArrayOfFive", launcher_long.text(), ""},
      {"LauncherWithoutDownload", launcher_no_download.text(), "download"},
      {"LatestTwice", latest_twice.text(), "latest"},
      {"DownloadNull", download_null.text(), ""},
      {"ExecutableNotABlob", executable_string.text(), ""},
      {"BlobSizeAlone", blob_size_only.text(), "sha256"},
      {"BlobArrayOfOne", blob_one_element.text(), ""},
      {"BlobArrayOfThree", blob_three_elements.text(), ""},
      {"BlobSizeTwice", blob_size_twice.text(), "size"},
      {"BlobShaNotText", blob_sha_number.text(), ""},
      {"PackArrayOfOne", pack_short.text(), ""},
      {"PackIdTwice", id_twice.text(), "id"},
      {"UnknownKeyWithBadValue", unknown_bad_value.text(), ""},
  };
}

INSTANTIATE_TEST_SUITE_P(Documents, ReleaseUnreadableTest, ::testing::ValuesIn(unreadable()), case_name);

// One full document with keys spread over lines and non-ASCII text in version. The executable size
// is at the 64-bit maximum and one client size is 0. White space with a carriage return follows
// the closing brace.
TEST(ParseReleaseTest, ReadsEveryField) {
  const std::string document = R"({
  "format": 1,
  "version": "2024.06 « été »",
  "launcher": {"latest": "0.3.0", "minimum": " 0.2.0\t", "download": "/lanceur/velmora",
               "executable": {"size": 18446744073709551615, "sha256": ")" +
                               kHashC + R"("}},
  "client": [)" + client_file("client.exe", kHashB, "0") +
                               "," + client_file("Lisez-moi.txt", kHashA, "7") + R"(],
  "pack": {"id": ")" + kHashA + R"(", "manifest": [120, ")" +
                               kHashB + "\"]}\n}\r\n\t ";
  const Result<Release, std::string> release = parse_release(document);
  // ASSERT so the field checks below never read from a failed result.
  ASSERT_TRUE(release.has_value()) << release.error();
  EXPECT_EQ(release->format, 1U);
  EXPECT_EQ(release->version, "2024.06 « été »");
  EXPECT_EQ(release->launcher.latest, "0.3.0");
  EXPECT_EQ(release->launcher.minimum, " 0.2.0\t");  // kept as written
  EXPECT_EQ(release->launcher.download, "/lanceur/velmora");
  // The largest unsigned 64-bit size is kept exactly.
  EXPECT_EQ(release->launcher.executable, (Blob{18446744073709551615ULL, kHashC}));
  // Client files keep their document order.
  EXPECT_EQ(release->client,
            (std::vector<ReleaseFile>{{"client.exe", {0, kHashB}}, {"Lisez-moi.txt", {7, kHashA}}}));
  EXPECT_EQ(release->pack.id, kHashA);
  EXPECT_EQ(release->pack.manifest, (Blob{120, kHashB}));
}

// A document parse_release must read; only success is checked.
struct AcceptedCase {
  std::string name;
  std::string document;
};

void PrintTo(const AcceptedCase& c, std::ostream* os) {
  *os << c.name;
}

class ReleaseAcceptedTest : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(ReleaseAcceptedTest, Reads) {
  const Result<Release, std::string> release = parse_release(GetParam().document);
  // EXPECT rather than ASSERT, since nothing more is read from the result.
  EXPECT_TRUE(release.has_value()) << release.error();
}

// Unknown keys are skipped at every level, even a key named format inside an unknown object.
// Versions may carry plus signs, leading zeros and surrounding white space. A download may be a
// lone slash or climb with "..". Client names that differ only in case, or game with an extension,
// are allowed.
std::vector<AcceptedCase> accepted() {
  ReleaseDoc unknown_everywhere;
  // The format key inside notes is not the release format, so its string value is never checked.
  unknown_everywhere.extra = R"("notes":{"a":[1,{"b":null}],"format":"x"},)";
  unknown_everywhere.launcher =
      R"({"channel":["x"],"latest":"1.0.0","minimum":"1.0.0","download":"/","executable":{"size":1,"sha256":")" +
      kHashA + R"(","algo":[1,2]}})";
  unknown_everywhere.client = R"([{"path":"c","mode":{"x":true},"size":1,"sha256":")" + kHashB + "\"}]";
  unknown_everywhere.pack = R"({"id":")" + kHashA + R"(","manifest":{"size":1,"sha256":")" + kHashC +
                            R"(","extra":[[]]},"mirror":null})";
  return {
      {"Minimal", ReleaseDoc{}.text()},
      {"WhiteSpaceAround", " \t\r\n" + ReleaseDoc{}.text() + " \t\r\n"},
      {"UnknownKeysAtEveryLevel", unknown_everywhere.text()},
      {"DownloadRootOnly", with_launcher(launcher_record("1.0.0", "1.0.0", "/")).text()},
      {"DownloadWithDotDot", with_launcher(launcher_record("1.0.0", "1.0.0", "/a/../../b")).text()},
      {"VersionsWithPlusAndZeros", with_launcher(launcher_record("+1.+2.+3", "01.002.3")).text()},
      {"VersionsWithWhiteSpace", with_launcher(launcher_record("\\n1.2.3 ", "\\u00a01.2.3\\u3000")).text()},
      {"GameExeClient", with_client({client_file("game.exe")}).text()},
      {"ClientsDifferingInCase",
       with_client({client_file("Lisez-moi.txt"), client_file("lisez-moi.txt")}).text()},
      {"SizeZero", with_client({client_file("c", kHashB, "0")}).text()},
  };
}

INSTANTIATE_TEST_SUITE_P(Documents, ReleaseAcceptedTest, ::testing::ValuesIn(accepted()), case_name);

// The executable is optional. A missing fourth element, a null, an absent key or a null value all
// give nullopt. It may be written as an array blob or an object blob in either launcher form, and
// object keys may come in any order.
TEST(ParseReleaseTest, LauncherArrayFormsAndTheExecutable) {
  struct Case {
    std::string launcher;
    std::optional<Blob> executable;
  };
  const std::vector<Case> cases = {
      {R"(["1.0.0","1.0.0","/l"])", std::nullopt},
      {R"(["1.0.0","1.0.0","/l",null])", std::nullopt},
      {R"(["1.0.0","1.0.0","/l",[5,")" + kHashC + "\"]]", Blob{5, kHashC}},
      {R"(["1.0.0","1.0.0","/l",{"sha256":")" + kHashC + R"(","size":5}])", Blob{5, kHashC}},
      {R"({"latest":"1.0.0","minimum":"1.0.0","download":"/l"})", std::nullopt},
      {R"({"latest":"1.0.0","minimum":"1.0.0","download":"/l","executable":null})", std::nullopt},
      {R"({"executable":[5,")" + kHashC + R"("],"download":"/l","minimum":"1.0.0","latest":"1.0.0"})",
       Blob{5, kHashC}},
  };
  for (const Case& c : cases) {
    const Result<Release, std::string> release = parse_release(with_launcher(c.launcher).text());
    ASSERT_TRUE(release.has_value()) << c.launcher << ": " << release.error();
    EXPECT_EQ(release->launcher.executable, c.executable) << c.launcher;
    // Checked in every case to confirm that download is still read from the third array element or
    // its key.
    EXPECT_EQ(release->launcher.download, "/l");
  }
}

// The two-element array and the object with its keys swapped must give equal manifests.
TEST(ParseReleaseTest, BlobArrayReadsLikeTheObject) {
  const Result<Release, std::string> as_array =
      parse_release(with_pack(R"({"id":")" + kHashA + R"(","manifest":[42,")" + kHashB + "\"]}").text());
  const Result<Release, std::string> as_object = parse_release(
      with_pack(R"({"id":")" + kHashA + R"(","manifest":{"sha256":")" + kHashB + R"(","size":42}})").text());
  ASSERT_TRUE(as_array.has_value()) << as_array.error();
  ASSERT_TRUE(as_object.has_value()) << as_object.error();
  EXPECT_EQ(as_array->pack.manifest, as_object->pack.manifest);
  EXPECT_EQ(as_array->pack.manifest, (Blob{42, kHashB}));
}

// The pack array holds the id, then the manifest blob.
TEST(ParseReleaseTest, PackArrayForm) {
  const Result<Release, std::string> release =
      parse_release(with_pack(R"([")" + kHashA + R"(",[1,")" + kHashC + "\"]]").text());
  ASSERT_TRUE(release.has_value()) << release.error();
  EXPECT_EQ(release->pack.id, kHashA);
  EXPECT_EQ(release->pack.manifest, (Blob{1, kHashC}));
}

}  // namespace
}  // namespace velmora::testing
