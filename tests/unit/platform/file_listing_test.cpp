// Folder listings: the kind of every entry, links never followed.
#include "platform/file_listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "temp_dir.h"

namespace velmora::testing {
namespace {

using namespace platform;
namespace fs = std::filesystem;

TEST(ListFolder, GivesEachEntryItsOwnKindWithoutFollowingLinks) {
  TempDir dir;
  dir.write("folder/file", "x");
  dir.write("folder/sub/deeper", "y");
  dir.write("outside", "z");
  // Three links, to a file, to a folder and to a missing path; each must be reported as Link,
  // never by what it points to.
  fs::create_symlink(dir / "outside", dir / "folder/link-to-file");
  fs::create_symlink(dir / "folder/sub", dir / "folder/link-to-folder");
  fs::create_symlink(dir / "nowhere", dir / "folder/dangling");
  // A fifo is neither a file, a folder nor a link, so it must come out as Other.
  ASSERT_EQ(::mkfifo((dir / "folder/fifo").c_str(), 0600), 0);

  auto entries = list_folder(dir / "folder");
  ASSERT_TRUE(entries) << entries.error().message();
  std::map<std::string, EntryKind> kinds;
  for (const ListedEntry& entry : *entries) {
    // emplace returns false as second for a name already present, which catches an entry listed
    // twice.
    EXPECT_TRUE(kinds.emplace(entry.name, entry.kind).second) << entry.name << " listed twice";
  }
  const std::map<std::string, EntryKind> expected{
      {"file", EntryKind::File},           {"sub", EntryKind::Folder},    {"link-to-file", EntryKind::Link},
      {"link-to-folder", EntryKind::Link}, {"dangling", EntryKind::Link}, {"fifo", EntryKind::Other},
  };
  EXPECT_EQ(kinds, expected) << "no \".\" nor \"..\", nothing from the sub-folder";
}

// The link points to a real folder yet must be refused with not_a_directory, so the given path is
// not followed either.
TEST(ListFolder, RefusesWhatIsNotAFolderAndALinkToOne) {
  TempDir dir;
  dir.write("real/file", "x");
  dir.write("plain", "x");
  fs::create_symlink(dir / "real", dir / "link");
  const struct {
    const char* name;
    std::errc error;
  } cases[] = {
      {"missing", std::errc::no_such_file_or_directory},
      {"plain", std::errc::not_a_directory},
      {"link", std::errc::not_a_directory},
  };
  for (const auto& c : cases) {
    auto entries = list_folder(dir / c.name);
    ASSERT_FALSE(entries) << c.name;
    EXPECT_EQ(entries.error(), c.error) << c.name;
  }
  // real holds one file, so the listing has exactly that entry and no dot entries.
  auto empty = list_folder(dir / "real");
  ASSERT_TRUE(empty);
  ASSERT_EQ(empty->size(), 1U);
  EXPECT_EQ(empty->front().name, "file");
}

}  // namespace
}  // namespace velmora::testing
