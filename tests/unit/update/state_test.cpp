/*
 * Tests load_state and save_state on a real install folder. A missing or unparseable state file
 * gives an empty State, with exactly one warning only for unparseable content; whatever the
 * planted cases put at the state path loads as empty without a warning. Saves are compared byte
 * for byte with the compact JSON writer. They go through .velmora/etat.tmp, which must be gone
 * afterwards, and a failed save leaves the previous file as it was. record_installed and
 * modified_nanos are checked for how file times become nanoseconds since 1970: times before 1970
 * or past the 64-bit range give no value.
 */
#include "update/state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "case_name.h"
#include "planted_file.h"
#include "temp_dir.h"
#include "update_test_helpers.h"

namespace velmora::testing {
namespace {

using namespace update;

// Two distinct 64-character fingerprints that are only carried through loading and saving.
constexpr std::string_view kSha = "3a6eb0790f39ac87c94f3856b2dd2c5d110e6811602261a9a923d3bb23adc8b7";
constexpr std::string_view kShaB = "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb";
// The exact text the single warning must contain.
constexpr std::string_view kUnreadable = "état de l'installation illisible : tout sera revérifié";

// Each test gets its own temporary install folder, and a log capture that starts with it.
class StateTest : public ::testing::Test {
 protected:
  void write_state(std::string_view text) const { install_.write(".velmora/etat.json", text); }

  TempDir install_;
  LogCapture log_;
};

// The state folder does not exist yet, and that is not worth a log line.
TEST_F(StateTest, MissingFileGivesEmptyStateSilently) {
  EXPECT_EQ(load_state(install_.path()), State{});
  EXPECT_TRUE(log_.lines().empty());
}

// .velmora does not exist beforehand, so the save must create it.
TEST_F(StateTest, FirstSaveCreatesTheFolder) {
  State state;
  state.files["game/a"] = {3, std::string(kSha), 42};
  ASSERT_TRUE(save_state(state, install_.path()));
  EXPECT_EQ(load_state(install_.path()), state);
  EXPECT_FALSE(something_at(install_ / ".velmora/etat.tmp"));
}

// The cases are: empty, non-JSON, unknown format 2, missing format, format given as a string, an
// entry without "modified", files as an array, a repeated top-level key, a repeated field inside
// an entry, text after the document, and a negative size. A repeated path key, by contrast, is
// accepted (see RepeatedPathKeepsTheLaterEntry).
TEST_F(StateTest, UnreadableContentWarnsOnceAndGivesEmptyState) {
  const std::string entry = R"({"size":1,"sha256":")" + std::string(kSha) + R"(","modified":5})";
  const std::string cases[] = {
      "",
      "pas du json",
      R"({"format":2,"files":{}})",
      R"({"files":{}})",
      R"({"format":"1","files":{}})",
      R"({"format":1,"files":{"a":{"size":1,"sha256":"x"}}})",
      R"({"format":1,"files":[]})",
      R"({"format":1,"format":1,"files":{}})",
      R"({"format":1,"files":{"a":{"size":1,"size":1,"sha256":"x","modified":0}}})",
      R"({"format":1,"files":{"a":)" + entry + "}} x",
      R"({"format":1,"files":{"a":{"size":-1,"sha256":"x","modified":0}}})",
  };
  for (const std::string& text : cases) {
    // A fresh capture per case, so exactly one line means this case warned once.
    LogCapture log;
    write_state(text);
    EXPECT_EQ(load_state(install_.path()), State{}) << text;
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << text;
    EXPECT_NE(lines[0].find("WARN"), std::string::npos);
    EXPECT_NE(lines[0].find("launcher_lib::update::state"), std::string::npos);
    EXPECT_NE(lines[0].find(kUnreadable), std::string::npos);
  }
}

class PlantedStateTest : public ::testing::TestWithParam<PlantedCase> {};

// Whatever plant puts at the state path with kStateFileLimit must load as empty with no log line,
// and must not stop the next save.
TEST_P(PlantedStateTest, CountsAsUnreadableSilentlyAndNeverBlocks) {
  TempDir install;
  LogCapture log;
  plant(state_path(install.path()), GetParam().kind, kStateFileLimit);
  EXPECT_EQ(load_state(install.path()), State{});
  EXPECT_TRUE(log.lines().empty());
  // The next save replaces whatever stood there, a folder included.
  State state;
  state.files["game/a"] = {3, std::string(kSha), 42};
  const auto saved = save_state(state, install.path());
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(load_state(install.path()), state);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlantedStateTest, ::testing::ValuesIn(kPlantedCases), case_name);

// The state path is a symbolic link to a file elsewhere in the folder; its content is read as if
// it stood there.
TEST_F(StateTest, ALinkToARegularStateFileIsFollowed) {
  const std::string text =
      R"({"format":1,"files":{"game/a":{"size":3,"sha256":")" + std::string(kSha) + R"(","modified":42}}})";
  const auto real = install_.write("ailleurs.json", text);
  std::filesystem::create_directories(install_ / ".velmora");
  std::filesystem::create_symlink(real, state_path(install_.path()));
  State expected;
  expected.files["game/a"] = {3, std::string(kSha), 42};
  EXPECT_EQ(load_state(install_.path()), expected);
}

// Two forms are accepted. The first is an object whose keys may come in any order, after leading
// whitespace and with unknown keys. The second is a top-level array of [format, files]. An entry
// may be an object or a [size, sha256, modified] array.
TEST_F(StateTest, ReadsObjectAndArrayFormsAndSkipsUnknownKeys) {
  State expected;
  expected.files["client.bin"] = {10, std::string(kSha), 1'700'000'000'000'000'000};
  expected.files["game/x"] = {0, std::string(kShaB), 0};
  const std::string cases[] = {
      " \t\r\n{\"files\":{\"client.bin\":{\"modified\":1700000000000000000,\"sha256\":\"" +
          std::string(kSha) + "\",\"size\":10,\"extra\":[1,{\"y\":null}]},\"game/x\":[0,\"" +
          std::string(kShaB) + "\",0]},\"format\":1,\"autre\":true}\n",
      "[1,{\"client.bin\":[10,\"" + std::string(kSha) +
          "\",1700000000000000000],\"game/x\":{\"size\":0,\"sha256\":\"" + std::string(kShaB) +
          "\",\"modified\":0}}]",
  };
  for (const std::string& text : cases) {
    write_state(text);
    EXPECT_EQ(load_state(install_.path()), expected) << text;
  }
  EXPECT_TRUE(log_.lines().empty());

  // What was skipped is not written back.
  ASSERT_TRUE(save_state(load_state(install_.path()), install_.path()));
  EXPECT_EQ(read_file(install_ / ".velmora/etat.json").find("extra"), std::string::npos);
  EXPECT_EQ(read_file(install_ / ".velmora/etat.json").find("autre"), std::string::npos);
}

// The same path twice: the later entry wins, and no warning is needed.
TEST_F(StateTest, RepeatedPathKeepsTheLaterEntry) {
  write_state(R"({"format":1,"files":{"a":[1,"x",1],"a":[2,"y",2]}})");
  State expected;
  expected.files["a"] = {2, "y", 2};
  EXPECT_EQ(load_state(install_.path()), expected);
}

// Format 7 is saved as 1. Keys are sorted by byte: "Game/a" (G 0x47), then "client…" (c 0x63),
// then "game/B" (B 0x42) before "game/b" (b 0x62). The quote and newline are escaped, and é is
// written as is.
TEST_F(StateTest, SavesCompactlyInByteOrderWithFormatOne) {
  State state;
  state.format = 7;
  state.files["game/b"] = {2, "bb", 20};
  state.files["game/B"] = {1, "BB", 10};
  state.files["client\"é\n"] = {0, "c", 0};
  state.files["Game/a"] = {3, "aa", 30};
  ASSERT_TRUE(save_state(state, install_.path()));
  EXPECT_EQ(read_file(install_ / ".velmora/etat.json"),
            R"({"format":1,"files":{"Game/a":{"size":3,"sha256":"aa","modified":30},)"
            R"("client\"é\n":{"size":0,"sha256":"c","modified":0},)"
            R"("game/B":{"size":1,"sha256":"BB","modified":10},)"
            R"("game/b":{"size":2,"sha256":"bb","modified":20}}})");
}

// The file is written in pieces; its bytes must be those of the whole document written at once.
struct SavedBytesCase {
  std::string name;
  State state;
};

// Each path is "game/" followed by path_length characters, with 'p' padding before the number. For
// i = 12 and length 120 that is 118 'p' then "12". Size is i × 4099 and time is i.
State many_entries(std::size_t count, std::size_t path_length) {
  State state;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string number = std::to_string(i);
    state.files["game/" + std::string(path_length - number.size(), 'p') + number] = {i * 4099,
                                                                                     std::string(kSha), i};
  }
  return state;
}

const std::vector<SavedBytesCase> kSavedBytesCases = {
    {"Empty", {}},
    {"OneEntry", {1, {{"game/a", {5, std::string(kSha), 17}}}}},
    {"Escapes",
     {1,
      {{"q\"b\\s/\b\f\n\r\t", {1, "x", 2}},
       {std::string("c\x01\x1f\x7f", 4), {0, "", 0}},
       {"é€😀", {3, "\"", 4}}}}},
    {"LargestNumbers",
     {1, {{"big", {UINT64_MAX, std::string(kShaB), UINT64_MAX}}, {"zero", {0, std::string(kShaB), 0}}}}},
    // Several pieces, one entry straddling each boundary.
    {"ManyPieces", many_entries(9000, 120)},
    {"FormatOtherThanOne", {7, {{"a", {1, "s", 1}}}}},
};

class SavedBytesTest : public StateTest, public ::testing::WithParamInterface<SavedBytesCase> {};

// The reference bytes put format 1 first and then the files. Sizes are compared first, so a
// mismatch gives a short message instead of two huge strings.
TEST_P(SavedBytesTest, AreThoseOfTheWholeDocument) {
  const State& state = GetParam().state;
  json::Writer whole(json::Style::Compact);
  whole.begin_object();
  whole.key("format").unsigned_integer(1);
  whole.key("files").value(state.files);
  whole.end_object();
  ASSERT_TRUE(save_state(state, install_.path()));
  const std::string saved = read_file(install_ / ".velmora/etat.json");
  ASSERT_EQ(saved.size(), whole.text().size());
  EXPECT_TRUE(saved == whole.text());
  EXPECT_FALSE(std::filesystem::exists(install_ / ".velmora/etat.tmp"));
  // The saved format is always 1, so the reloaded state has format 1 whatever was given.
  State expected = state;
  expected.format = 1;
  EXPECT_EQ(load_state(install_.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(States, SavedBytesTest, ::testing::ValuesIn(kSavedBytesCases), case_name);

// A shorter state replaces a longer one whole: nothing of the old file is left at its end.
TEST_F(StateTest, ASmallerSaveLeavesNothingOfTheLargerOne) {
  // 3000 entries of 60-character paths first. The small save must then match json::to_json(small)
  // exactly, with no old bytes left at the end.
  ASSERT_TRUE(save_state(many_entries(3000, 60), install_.path()));
  const State small{1, {{"game/a", {1, std::string(kSha), 2}}}};
  ASSERT_TRUE(save_state(small, install_.path()));
  EXPECT_EQ(read_file(install_ / ".velmora/etat.json"), json::to_json(small));
}

TEST_F(StateTest, FailedSaveKeepsThePreviousFile) {
  State first;
  first.files["a"] = {1, "x", 1};
  ASSERT_TRUE(save_state(first, install_.path()));
  const std::string before = read_file(install_ / ".velmora/etat.json");

  // A folder where the temporary file should go makes the write fail.
  std::filesystem::create_directory(install_.path() / ".velmora/etat.tmp");
  State second;
  second.files["b"] = {2, "y", 2};
  EXPECT_FALSE(save_state(second, install_.path()));
  EXPECT_EQ(read_file(install_ / ".velmora/etat.json"), before);
}

TEST_F(StateTest, SaveFailsWhenTheFolderCannotBeCreated) {
  // A plain file named .velmora stops the folder from being created.
  install_.write(".velmora", "un fichier, pas un dossier");
  EXPECT_FALSE(save_state(State{}, install_.path()));
}

// Size and fingerprint come from the blob, not from the metadata's size 123. 1'700'000'000 s + 250
// ns gives 1'700'000'000'000'000'250. The old "game/a" entry is replaced. "game/A" is a separate
// key, and its pre-1970 time is stored as 0.
TEST_F(StateTest, RecordInstalledTakesTheExpectedFingerprintAndTheFileTime) {
  State state;
  state.files["game/a"] = {99, "ancien", 1};
  const distribution::Blob blob{5, std::string(kSha)};
  record_installed(state, "game/a", blob, platform::FileMetadata{123, {1'700'000'000, 250}});
  record_installed(state, "game/A", blob, platform::FileMetadata{5, {-1, 999'999'999}});
  EXPECT_EQ(state.files.at("game/a"), (Installed{5, std::string(kSha), 1'700'000'000'000'000'250}));
  EXPECT_EQ(state.files.at("game/A"), (Installed{5, std::string(kSha), 0}));
  EXPECT_EQ(state.files.size(), 2u);
}

TEST_F(StateTest, FileTimeComesFromTheFileSystem) {
  const std::filesystem::path file = install_.write("game/a", "abc");
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1'234'567'890, 987'654'321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  const auto metadata = platform::file_metadata(file);
  ASSERT_TRUE(metadata);
  EXPECT_EQ(metadata->size, 3u);
  // 1'234'567'890 × 10^9 + 987'654'321 = 1'234'567'890'987'654'321.
  EXPECT_EQ(modified_nanos(metadata->modified), 1'234'567'890'987'654'321u);
}

TEST(ModifiedNanos, RangeOfTheValue) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    platform::FileTime time;
    std::optional<std::uint64_t> expected;
  };
  // seconds × 10^9 + nanoseconds must fit in 64 bits unsigned. The maximum,
  // 18'446'744'073'709'551'615, is 18'446'744'073 s + 709'551'615 ns; one more nanosecond, or any
  // negative second, gives no value.
  const Case cases[] = {
      {{0, 0}, 0},
      {{0, 1}, 1},
      {{-1, 999'999'999}, std::nullopt},
      {{-1'000'000, 0}, std::nullopt},
      {{1, 5}, 1'000'000'005},
      {{18'446'744'073, 709'551'615}, kMax},
      {{18'446'744'073, 709'551'616}, std::nullopt},
      {{18'446'744'074, 0}, std::nullopt},
      {{std::numeric_limits<std::int64_t>::max(), 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(modified_nanos(c.time), c.expected) << c.time.seconds << "." << c.time.nanoseconds;
  }
}

}  // namespace
}  // namespace velmora::testing
