// parse_as_streaming against parse_as: for every document, the same record or the very same fault
// (kind, wording, line and column). The records have the shapes of the two large documents read
// this way, the pack manifest and the install state.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "case_name.h"
#include "velmora/json/json.h"

namespace velmora::testing {
namespace {

// Equality is defaulted on this and on every record below, so EXPECT_EQ can compare whole parsed
// records member by member.
struct PackSettings {
  float webp_quality = 0;
  std::vector<std::string> lossy;
  std::uint32_t brotli_quality = 0;
  friend bool operator==(const PackSettings&, const PackSettings&) = default;
};

// source is the only optional member. With Presence::Omittable below, an entry array of three or
// four elements reads, and kEntryB's "source":null reads as an empty optional.
struct Entry {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;
  std::optional<std::string> source;
  friend bool operator==(const Entry&, const Entry&) = default;
};

// partial is Omittable, so ObjectForm, which leaves it out, reads with partial false.
// NullPartialIsRefused shows that null is still not accepted for a plain bool.
struct Pack {
  std::uint32_t format = 0;
  std::string id;
  bool partial = false;
  PackSettings settings;
  std::vector<Entry> files;
  friend bool operator==(const Pack&, const Pack&) = default;
};

// In the array form the three members come in declaration order, so [1,"y",0] is size 1, sha256
// "y", modified 0.
struct Installed {
  std::uint64_t size = 0;
  std::string sha256;
  std::uint64_t modified = 0;
  friend bool operator==(const Installed&, const Installed&) = default;
};

// files is keyed by path. RepeatedPathKeepsTheLater expects a repeated key to be readable rather
// than refused.
struct Saved {
  std::uint32_t format = 0;
  std::map<std::string, Installed> files;
  friend bool operator==(const Saved&, const Saved&) = default;
};

}  // namespace
}  // namespace velmora::testing

// The order of the fields tuple is the element order of the array form, for example [0.5,[],3] in
// ArrayForms. In the object form, keys may come in any order, as kEntryB's reversed keys show.
template <>
struct velmora::json::Record<velmora::testing::PackSettings> {
  static constexpr auto fields =
      std::make_tuple(field("webp_quality", &testing::PackSettings::webp_quality),
                      field("lossy", &testing::PackSettings::lossy),
                      field("brotli_quality", &testing::PackSettings::brotli_quality));
};
template <>
struct velmora::json::Record<velmora::testing::Entry> {
  static constexpr auto fields =
      std::make_tuple(field("path", &testing::Entry::path), field("size", &testing::Entry::size),
                      field("sha256", &testing::Entry::sha256),
                      field("source", &testing::Entry::source, Presence::Omittable));
};
template <>
struct velmora::json::Record<velmora::testing::Pack> {
  static constexpr auto fields =
      std::make_tuple(field("format", &testing::Pack::format), field("id", &testing::Pack::id),
                      field("partial", &testing::Pack::partial, Presence::Omittable),
                      field("settings", &testing::Pack::settings), field("files", &testing::Pack::files));
};
template <>
struct velmora::json::Record<velmora::testing::Installed> {
  static constexpr auto fields =
      std::make_tuple(field("size", &testing::Installed::size), field("sha256", &testing::Installed::sha256),
                      field("modified", &testing::Installed::modified));
};
template <>
struct velmora::json::Record<velmora::testing::Saved> {
  static constexpr auto fields =
      std::make_tuple(field("format", &testing::Saved::format), field("files", &testing::Saved::files));
};

namespace velmora::testing {
namespace {

// name labels the parameterised case, and text is the whole input given to both readers.
struct Document {
  std::string name;
  std::string text;
  bool readable;  // what parse_as says, so that a case cannot pass by both readers failing alike
};

// The tree reader is first checked against the case's expectation. Only then is the streaming
// reader compared with it, either record for record or on each part of the fault.
template <typename T>
void expect_same_reading(const Document& document) {
  const auto tree = json::parse_as<T>(document.text);
  const auto streamed = json::parse_as_streaming<T>(document.text);
  // ASSERT rather than EXPECT stops the test here, so *streamed and error() are never reached on
  // the wrong side of the expected. The streamed message shows the fault description when the
  // check fails.
  ASSERT_EQ(tree.has_value(), document.readable) << (tree ? "" : tree.error().description);
  ASSERT_EQ(streamed.has_value(), tree.has_value()) << (streamed ? "" : streamed.error().description);
  if (tree) {
    EXPECT_EQ(*streamed, *tree);
    return;
  }
  // Each part of the fault is checked on its own, so a failure shows whether the wording, the kind
  // or the position differs.
  EXPECT_EQ(streamed.error().description, tree.error().description);
  EXPECT_EQ(streamed.error().kind, tree.error().kind);
  EXPECT_EQ(streamed.error().line, tree.error().line);
  EXPECT_EQ(streamed.error().column, tree.error().column);
}

// This is a key-value fragment, not a document. It is spliced after "id" into the object-form pack
// texts.
const std::string kSettings = R"("settings":{"webp_quality":90,"lossy":["a","b"],"brotli_quality":9})";
const std::string kEntryA = R"({"path":"a/b.dat","size":3,"sha256":"aa"})";
const std::string kEntryB =
    R"({"sha256":"bb","size":18446744073709551615,"path":"c\u00e9\n\"q\"","source":null})";

// Array-form packs are [format, id, partial, settings, files]. Their entries are [path, size,
// sha256] with an optional fourth source element.
const std::vector<Document> kPackDocuments = {
    {"ObjectForm", R"({"format":1,"id":"p",)" + kSettings + R"(,"files":[)" + kEntryA + "," + kEntryB + "]}",
     true},
    {"ArrayForms", R"([1,"p",true,[0.5,[],3],[["x",1,"ab"],["y",2,"cd","src"]]])", true},
    {"UnknownKeysHoldingContainersAreSkipped",
     R"({"extra":[{"path":1},[[]],{"files":2}],"format":1,"id":"p",)" + kSettings +
         R"(,"files":[{"path":"x","more":{"a":[1,2]},"size":1,"sha256":"s"}]})",
     true},
    {"EmptyFilesAndWhiteSpace",
     "\n\t {\r\n\"format\" : 1 ,\n \"id\":\"\",\n" + kSettings + ",\"files\" : [ ] }\n ", true},
    {"PartialLeftOutOfAShortArray", R"([1,"p",false,[1,[],1],[]])", true},
    {"RepeatedFieldInAnEntry",
     R"({"format":1,"id":"p",)" + kSettings + R"(,"files":[)" + kEntryA +
         R"(,{"path":"x","size":1,"path":"y","sha256":"s"}]})",
     false},
    {"RepeatedTopLevelFiles", R"({"files":[],"format":1,"id":"p",)" + kSettings + R"(,"files":[]})", false},
    {"MissingFieldAtTheClosingBraceOnALaterLine",
     "{\"format\":1,\"id\":\"p\",\n" + kSettings + ",\"files\":[\n  {\"path\":\"x\",\n   \"size\":1\n  }\n]}",
     false},
    {"MissingTopLevelField", R"({"format":1,"id":"p","files":[]})", false},
    {"WrongTypeDeepInside",
     R"({"format":1,"id":"p",)" + kSettings + R"(,"files":[)" + kEntryA +
         R"(,{"path":"x","size":"1","sha256":"s"}]})",
     false},
    {"WrongTypeBeforeTheFiles", R"({"format":"1","id":"p",)" + kSettings + R"(,"files":[{"path":2}]})",
     false},
    {"FilesNotAnArray", R"({"format":1,"id":"p",)" + kSettings + R"(,"files":{"a":1}})", false},
    {"EntryNeitherObjectNorArray", R"({"format":1,"id":"p",)" + kSettings + R"(,"files":["a/b"]})", false},
    {"NullForARequiredText", R"({"format":1,"id":null,)" + kSettings + R"(,"files":[]})", false},
    {"NullPartialIsRefused", R"({"format":1,"id":"p","partial":null,)" + kSettings + R"(,"files":[]})",
     false},
    {"SourceOfTheWrongType", R"([1,"p",false,[1,[],1],[["x",1,"s",7]]])", false},
    {"EntryArrayTooShort", R"([1,"p",false,[1,[],1],[["x",1]]])", false},
    {"EntryArrayTooLong", R"([1,"p",false,[1,[],1],[["x",1,"s",null,5]]])", false},
    {"TopArrayTooShort", R"([1,"p",false,[1,[],1]])", false},
    {"NumberOutOfRange", R"({"format":4294967296,"id":"p",)" + kSettings + R"(,"files":[]})", false},
    {"NegativeSize", R"([1,"p",false,[1,[],1],[["x",-1,"s"]]])", false},
    {"FractionalSize", R"([1,"p",false,[1,[],1],[["x",1.0,"s"]]])", false},
    // A mapping fault early and a syntax fault later: the syntax fault is the one reported.
    {"SyntaxFaultAfterAMappingFault",
     R"({"format":"x","id":"p",)" + kSettings + R"(,"files":[{"path":"a",]})", false},
    {"CutShort", R"({"format":1,"id":"p",)" + kSettings + R"(,"files":[{"path":"a","si)", false},
    {"TrailingText", R"([1,"p",false,[1,[],1],[]] x)", false},
    {"ByteOrderMark", "\xEF\xBB\xBF[1,\"p\",false,[1,[],1],[]]", false},
    {"Empty", "", false},
    {"NotARecord", "42", false},
    {"InvalidUtf8InAKey", "{\"format\":1,\"\xC3\":1}", false},
};

class StreamedPackTest : public ::testing::TestWithParam<Document> {};

TEST_P(StreamedPackTest, ReadsAsTheTreeMappingDoes) {
  expect_same_reading<Pack>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Documents, StreamedPackTest, ::testing::ValuesIn(kPackDocuments), case_name);

// State entries appear both as objects and as [size, sha256, modified] arrays. The "future" key,
// with its nested containers, must be skipped without a fault.
const std::vector<Document> kStateDocuments = {
    {"Object", R"({"format":1,"files":{"b":{"size":2,"sha256":"x","modified":3},"a":[1,"y",0]}})", true},
    {"ArrayForm", R"([1,{"a":{"modified":9,"sha256":"z","size":1}}])", true},
    {"RepeatedPathKeepsTheLater",
     R"({"files":{"a":[1,"first",1],"a":[2,"second",2]},"format":1,"future":{"k":[1,{"x":null}]}})", true},
    {"EscapedKeys", R"({"format":1,"files":{"g\u00e9\/\t\"\\":[1,"s",2],"\ud83d\ude00":[0,"",0]}})", true},
    {"EmptyFiles", R"({"format":1,"files":{}})", true},
    {"FilesAsAnArray", R"({"format":1,"files":[]})", false},
    {"EntryWithoutModified", R"({"format":1,"files":{"a":{"size":1,"sha256":"s"}}})", false},
    {"FormatAsText", R"({"format":"1","files":{}})", false},
    {"RepeatedFormat", R"({"format":1,"files":{},"format":1})", false},
    {"EntryOfTheWrongTypeAfterGoodOnes", R"({"format":1,"files":{"a":[1,"s",2],"b":true}})", false},
    {"LoneSurrogate", R"({"format":1,"files":{"\ud800":[1,"s",2]}})", false},
    {"CutInAKey", R"({"format":1,"files":{"ab)", false},
};

class StreamedStateTest : public ::testing::TestWithParam<Document> {};

TEST_P(StreamedStateTest, ReadsAsTheTreeMappingDoes) {
  expect_same_reading<Saved>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Documents, StreamedStateTest, ::testing::ValuesIn(kStateDocuments), case_name);

// Many entries over many lines: every position the reader keeps track of moves on.
TEST(StreamedReading, ALargeDocumentReadsAsTheTreeMappingDoes) {
  std::string files;
  for (int i = 0; i < 3000; ++i) {
    files += (i == 0 ? "\n" : ",\n") + std::string(R"({"path":"dir/file-)") + std::to_string(i) +
             R"(","size":)" + std::to_string(i * 7) + R"(,"sha256":"h)" + std::to_string(i) + "\"}";
  }
  const std::string good = R"({"format":1,"id":"p",)" + kSettings + R"(,"files":[)" + files + "\n]}";
  expect_same_reading<Pack>({"Good", good, true});
  std::string bad = good;
  bad.replace(bad.rfind(R"("size":)"), 7, R"("size":-)");
  expect_same_reading<Pack>({"Bad", bad, false});
}

}  // namespace
}  // namespace velmora::testing
