/*
 * Tests remove_retired_files, which deletes under the install folder the files recorded in the
 * state but not among the kept paths, drops their entries and returns how many files it deleted.
 * With a full check it also walks game/ and deletes files that are neither kept nor recorded,
 * removing folders it empties. Kept paths match whatever their letter case; paths that leave the
 * install folder, go through a link or break the name rules lose their entry without being
 * deleted; a file it cannot delete is logged once and not counted.
 */
#include "update/retired_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "temp_dir.h"
#include "update_test_helpers.h"

namespace velmora::testing {
namespace {

using namespace update;

// An install folder inside a scratch folder, so that "outside the install folder" exists too.
class RetiredFilesTest : public ::testing::Test {
 protected:
  // The install folder exists even in tests that put nothing in it.
  RetiredFilesTest() { std::filesystem::create_directories(install_); }

  // Only the path matters here; the same Installed value is used for every entry.
  void record(const std::string& path) { state_.files[path] = Installed{1, "x", 0}; }
  // Each file holds its own path as content.
  void put(const std::string& path) const { scratch_.write(std::filesystem::path("install") / path, path); }
  [[nodiscard]] bool present(const std::string& path) const { return something_at(install_ / path); }
  std::uint64_t remove(bool full) { return remove_retired_files(install_, state_, kept_, full); }

  TempDir scratch_;
  const std::filesystem::path install_ = scratch_.path() / "install";
  State state_;
  KeptPaths kept_{"client.bin", "game/paquet.json", "game/data/keep.pak", "game/data/mixed.pak"};
  LogCapture log_;
};

TEST_F(RetiredFilesTest, WithoutFullCheckOnlyRecordedPathsGo) {
  for (const char* path : {"client.bin", "old-client.bin", "game/paquet.json", "game/data/keep.pak",
                           "game/data/retired.pak", "game/unrecorded.pak"}) {
    put(path);
  }
  record("client.bin");
  record("old-client.bin");
  record("game/data/keep.pak");
  record("game/data/retired.pak");

  EXPECT_EQ(remove(false), 2u);
  EXPECT_FALSE(present("old-client.bin"));
  EXPECT_FALSE(present("game/data/retired.pak"));
  for (const char* path : {"client.bin", "game/paquet.json", "game/data/keep.pak", "game/unrecorded.pak"}) {
    EXPECT_TRUE(present(path)) << path;
  }
  EXPECT_EQ(state_.files.size(), 2u);
  EXPECT_TRUE(state_.files.contains("client.bin"));
  EXPECT_TRUE(state_.files.contains("game/data/keep.pak"));
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(RetiredFilesTest, FullCheckDeletesEveryUnlistedFileUnderGame) {
  for (const char* path :
       {"client.bin", "notes.txt", ".velmora/etat.json", ".velmora/telechargements/x.part",
        "game/paquet.json", "game/data/keep.pak", "game/deep/er/still/gone.pak", "game/top.pak"}) {
    put(path);
  }
  EXPECT_EQ(remove(true), 2u);
  EXPECT_FALSE(present("game/top.pak"));
  EXPECT_FALSE(present("game/deep"));  // emptied folders go, up to the first that is not empty
  for (const char* path : {"client.bin", "notes.txt", ".velmora/etat.json", ".velmora/telechargements/x.part",
                           "game/paquet.json", "game/data/keep.pak"}) {
    EXPECT_TRUE(present(path)) << path;
  }
}

// Deleting c.pak empties b, then a, then game, and each is removed in turn, but the removal stops
// at the install folder.
TEST_F(RetiredFilesTest, EmptiedFoldersGoUpToButNotIncludingTheInstallFolder) {
  put("game/a/b/c.pak");
  EXPECT_EQ(remove(true), 1u);
  EXPECT_FALSE(present("game"));
  EXPECT_TRUE(std::filesystem::is_directory(install_));
}

// Every path here differs from a kept path only in letter case, so nothing is deleted and both
// entries stay.
TEST_F(RetiredFilesTest, PathsDifferingOnlyInLetterCaseStay) {
  put("game/Data/KEEP.pak");
  put("Client.BIN");
  record("Client.BIN");
  record("game/Data/KEEP.pak");
  put("game/DATA/Mixed.PAK");
  EXPECT_EQ(remove(true), 0u);
  EXPECT_TRUE(present("game/Data/KEEP.pak"));
  EXPECT_TRUE(present("game/DATA/Mixed.PAK"));
  EXPECT_TRUE(present("Client.BIN"));
  EXPECT_EQ(state_.files.size(), 2u);
}

TEST_F(RetiredFilesTest, RecordedPathFoundByTheWalkIsRetiredOnce) {
  put("game/old.pak");
  record("game/OLD.pak");
  put("game/OLD.pak");
  // "game/OLD.pak" is recorded; "game/old.pak" matches it in lower case and stays.
  EXPECT_EQ(remove(true), 1u);
  EXPECT_FALSE(present("game/OLD.pak"));
  EXPECT_TRUE(present("game/old.pak"));
  EXPECT_TRUE(state_.files.empty());
  EXPECT_TRUE(log_.lines().empty());
}

// A name starting with a dot, a reserved device name and a name ending in a dot are all left
// alone, and their entries are dropped without a warning.
TEST_F(RetiredFilesTest, PathsBreakingTheRulesStayButLoseTheirEntry) {
  put("game/.cache");
  put("game/con.txt");
  record("game/con.txt");
  record("game/trailing.");
  EXPECT_EQ(remove(true), 0u);
  EXPECT_TRUE(present("game/.cache"));
  EXPECT_TRUE(present("game/con.txt"));
  EXPECT_TRUE(state_.files.empty());
  EXPECT_TRUE(log_.lines().empty());
}

// Parent steps, an absolute path and backslash separators are all refused, so the outside files
// keep their content and every entry is dropped.
TEST_F(RetiredFilesTest, RecordedPathsNeverReachOutsideTheInstallFolder) {
  scratch_.write("x", "outside");
  scratch_.write("victim/y", "outside");
  const std::string absolute = (scratch_.path() / "x").string();
  for (const std::string& path :
       {std::string("../x"), std::string("game/../../x"), std::string("game/../../victim/y"), absolute,
        std::string("./../x"), std::string("game\\..\\..\\x")}) {
    record(path);
  }
  // Gives the install folder a game/ folder, so that only the recorded paths are in play.
  put("game/keep-the-folder");
  EXPECT_EQ(remove(false), 0u);
  EXPECT_EQ(read_file(scratch_ / "x"), "outside");
  EXPECT_EQ(read_file(scratch_ / "victim/y"), "outside");
  EXPECT_TRUE(state_.files.empty());
}

// The walk deletes the real file only: links to a file, to a folder and to a parent folder all
// stay, and the files behind them are untouched.
TEST_F(RetiredFilesTest, SymbolicLinksAreNeitherFollowedNorDeleted) {
  scratch_.write("outside/file.pak", "outside");
  scratch_.write("outside/folder/inner.pak", "outside");
  put("game/real.pak");
  std::filesystem::create_symlink(scratch_.path() / "outside/file.pak", install_ / "game/link.pak");
  std::filesystem::create_symlink(scratch_.path() / "outside/folder", install_ / "game/linked-folder");
  std::filesystem::create_symlink(scratch_.path() / "outside", install_ / "game/linked-parent");

  EXPECT_EQ(remove(true), 1u);
  EXPECT_FALSE(present("game/real.pak"));
  EXPECT_TRUE(std::filesystem::is_symlink(install_ / "game/link.pak"));
  EXPECT_TRUE(std::filesystem::is_symlink(install_ / "game/linked-folder"));
  EXPECT_TRUE(std::filesystem::is_symlink(install_ / "game/linked-parent"));
  EXPECT_EQ(read_file(scratch_ / "outside/file.pak"), "outside");
  EXPECT_EQ(read_file(scratch_ / "outside/folder/inner.pak"), "outside");
}

// The recorded paths run through a link to a folder outside, so nothing is deleted.
TEST_F(RetiredFilesTest, NothingIsDeletedThroughALinkedFolder) {
  scratch_.write("outside/x.pak", "outside");
  scratch_.write("outside/sub/y.pak", "outside");
  std::filesystem::create_directories(install_ / "game");
  std::filesystem::create_symlink(scratch_.path() / "outside", install_ / "game/lnk");
  record("game/lnk/x.pak");
  record("game/lnk/sub/y.pak");
  EXPECT_EQ(remove(false), 0u);
  EXPECT_EQ(read_file(scratch_ / "outside/x.pak"), "outside");
  EXPECT_EQ(read_file(scratch_ / "outside/sub/y.pak"), "outside");
  EXPECT_TRUE(state_.files.empty()) << "the entries go, the files behind the link stay";
}

// game/ is itself a link, so the full check walks nothing and deletes nothing.
TEST_F(RetiredFilesTest, AGameFolderThatIsALinkIsNotWalked) {
  scratch_.write("elsewhere/unlisted.pak", "outside");
  std::filesystem::create_symlink(scratch_.path() / "elsewhere", install_ / "game");
  EXPECT_EQ(remove(true), 0u);
  EXPECT_EQ(read_file(scratch_ / "elsewhere/unlisted.pak"), "outside");
}

// With a file at game/data, game/data/old.pak cannot exist, so its entry goes silently and the
// file, which is not recorded, stays.
TEST_F(RetiredFilesTest, AFolderOnTheWayThatBecameAFileMeansTheFileIsGone) {
  put("game/data");  // a file where a folder was
  record("game/data/old.pak");
  EXPECT_EQ(remove(false), 0u);
  EXPECT_TRUE(log_.lines().empty());
  EXPECT_TRUE(present("game/data"));
}

TEST_F(RetiredFilesTest, FilesAlreadyGoneAreDroppedSilently) {
  record("game/vanished.pak");
  EXPECT_EQ(remove(false), 0u);
  EXPECT_TRUE(state_.files.empty());
  EXPECT_TRUE(log_.lines().empty());
}

// Read-only access on the file does not stop it being deleted.
TEST_F(RetiredFilesTest, ReadOnlyFilesAreDeleted) {
  put("game/locked.pak");
  std::filesystem::permissions(install_ / "game/locked.pak", std::filesystem::perms::owner_read);
  record("game/locked.pak");
  EXPECT_EQ(remove(false), 1u);
  EXPECT_FALSE(present("game/locked.pak"));
}

// gone.pak still counts as 1, both entries go, and the folder that could not be deleted gives
// exactly one warning with its path and the error.
TEST_F(RetiredFilesTest, UndeletableFileIsLoggedAndNotCounted) {
  // A folder where a recorded file was: unlink refuses it.
  put("game/was-a-file/inside.pak");
  record("game/was-a-file");
  put("game/gone.pak");
  record("game/gone.pak");
  kept_.insert("game/was-a-file/inside.pak");

  EXPECT_EQ(remove(false), 1u);
  EXPECT_TRUE(present("game/was-a-file/inside.pak"));
  const auto warnings =
      log_.matching({"WARN", "launcher_lib::update:", "fichier retiré impossible à supprimer",
                     "path=\"game/was-a-file\"", "error="});
  EXPECT_EQ(warnings.size(), 1u);
  EXPECT_EQ(log_.lines().size(), 1u);
  EXPECT_TRUE(state_.files.empty());
}

// With a full check and no game/ folder, nothing is deleted and no error is raised.
TEST_F(RetiredFilesTest, MissingGameFolderIsNotAnError) {
  put("client.bin");
  EXPECT_EQ(remove(true), 0u);
  EXPECT_TRUE(present("client.bin"));
}

}  // namespace
}  // namespace velmora::testing
