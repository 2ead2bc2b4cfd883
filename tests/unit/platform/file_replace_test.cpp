// Replacing a file whole: the new bytes appear at once under the file's name, whatever stood there,
// and a write that fails leaves the old file as it was.
#include "platform/file_replace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "case_name.h"
#include "temp_dir.h"

namespace velmora::testing {
namespace {

using namespace platform;
namespace fs = std::filesystem;

// Writes the text in two pieces, as the install state's writer does.
ContentWriter in_two_pieces(std::string_view first, std::string_view second) {
  // The lambda keeps its own copies of the two views, and those views point at the caller's text,
  // here string literals that outlive the writer. The second piece goes at offset first.size():
  // "{\"a\":" is 5 bytes, so "1}" lands at 5 and the file reads "{\"a\":1}". If the first write
  // fails, its error is returned and the second write never runs.
  return [first, second](const File& file) -> Result<void, std::error_code> {
    if (auto written = file.write_all_at(std::as_bytes(std::span(first)), 0); !written) {
      return written;
    }
    return file.write_all_at(std::as_bytes(std::span(second)), first.size());
  };
}

// One case: what stands at etat.json before the replacement, and how a folder found there is to be
// treated.
struct InTheWay {
  const char* name;
  // Puts something at etat.json in `dir`; `outside` is a file elsewhere holding "ailleurs".
  std::function<void(const TempDir& dir, const fs::path& outside)> plant;
  // Passed straight to replace_file. It decides whether a folder at the target is removed or the
  // call is refused.
  FolderInTheWay folder;
  int refused;  // the error expected, 0 when the file is replaced
};

// Both folder cases plant the same folder and differ only in `folder`. Only FolderRefused expects
// a failure, and the link cases expect the link itself to be replaced by a file.
const InTheWay kInTheWay[] = {
    {"Nothing", [](const TempDir&, const fs::path&) {}, FolderInTheWay::Refused, 0},
    {"OldFile", [](const TempDir& dir, const fs::path&) { dir.write("etat.json", "ancien"); },
     FolderInTheWay::Refused, 0},
    {"LinkToAFile",
     [](const TempDir& dir, const fs::path& outside) { fs::create_symlink(outside, dir / "etat.json"); },
     FolderInTheWay::Refused, 0},
    {"LinkToAFolder",
     [](const TempDir& dir, const fs::path& outside) {
       // The link names the folder that holds garde.txt. A replacement written through the link
       // would land beside it, where the check on `outside` would notice.
       fs::create_symlink(outside.parent_path(), dir / "etat.json");
     },
     FolderInTheWay::Removed, 0},
    {"FolderRemoved", [](const TempDir& dir, const fs::path&) { dir.write("etat.json/dedans", "x"); },
     FolderInTheWay::Removed, 0},
    {"FolderRefused", [](const TempDir& dir, const fs::path&) { dir.write("etat.json/dedans", "x"); },
     FolderInTheWay::Refused, EISDIR},
};

void PrintTo(const InTheWay& c, std::ostream* os) {
  *os << c.name;
}

class ReplaceFile : public ::testing::TestWithParam<InTheWay> {};

TEST_P(ReplaceFile, PutsTheNewBytesUnderTheNameAndNothingElsewhere) {
  const InTheWay& c = GetParam();
  TempDir dir;
  const fs::path outside = dir.write("ailleurs/garde.txt", "ailleurs");
  const fs::path target = dir / "etat.json";
  c.plant(dir, outside);

  // The temporary file sits in the same folder as the target. After success it must be gone.
  const auto replaced = replace_file(target, dir / "etat.tmp", in_two_pieces("{\"a\":", "1}"), c.folder);

  // This is checked in every case, refusals included, so nothing outside the target is ever
  // touched.
  EXPECT_EQ(read_file(outside), "ailleurs");
  if (c.refused != 0) {
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().value(), c.refused);
    // A refused replacement leaves the folder and its contents in place.
    EXPECT_EQ(read_file(target / "dedans"), "x");
    return;
  }
  ASSERT_TRUE(replaced) << replaced.error().message();
  // symlink_status, not status, so a link left at the name does not pass for a regular file.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
  EXPECT_EQ(read_file(target), "{\"a\":1}");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "etat.tmp")));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplaceFile, ::testing::ValuesIn(kInTheWay), case_name);

// The writer writes "moit" and then reports a full disk. The target must still read "ancien", so
// the partial bytes never reach its name.
TEST(ReplaceFileFailure, AWriteThatFailsLeavesTheOldFile) {
  TempDir dir;
  const fs::path target = dir.write("reglages.json", "ancien");
  const auto replaced = replace_file(target, dir / "reglages.json.tmp", [](const File& file) {
    // The write's own result is dropped; the failure comes only from the value returned below.
    static_cast<void>(file.write_all_at(std::as_bytes(std::span(std::string_view("moit"))), 0));
    return Result<void, std::error_code>(fail(std::make_error_code(std::errc::no_space_on_device)));
  });
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error(), std::errc::no_space_on_device);
  EXPECT_EQ(read_file(target), "ancien");
}

}  // namespace
}  // namespace velmora::testing
