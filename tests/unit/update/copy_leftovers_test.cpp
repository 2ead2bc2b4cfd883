// The copies that runs cut short left behind: exactly those of the engine's own forms go, in the
// download folder and beside the listed files; every other entry stays, whatever its name.
#include "update/copy_leftovers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "temp_dir.h"
#include "update_test_helpers.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using distribution::ReleaseFile;

// A well-formed lower-case 64-character fingerprint. It names the .part file in the download
// folder, which must survive removal.
const std::string kSha(64, 'a');

// Paths are relative to the install folder. The copies beside these files are the candidates for
// removal.
const std::vector<ReleaseFile> kListed = {
    {"client.exe", {}}, {"game/data/a.bin", {}},    {"game/data/b.bin", {}},
    {"game/z.bin", {}}, {"game/deep/er/c.bin", {}},
};

enum class Kind { File, Folder, Link };

struct Leftover {
  const char* name;
  const char* path;  // relative to the install folder
  Kind kind;
  // Whether the planted entry must be gone after remove_copy_leftovers.
  bool removed;
};

void PrintTo(const Leftover& c, std::ostream* out) {
  *out << c.name;
}

class CopyLeftoversTest : public ::testing::TestWithParam<Leftover> {};

// Builds an install folder whose listed files each hold their own path as content, a .part file,
// and a file outside the install. It then plants the row's entry, runs the removal, and checks
// that only the planted entry may have changed.
TEST_P(CopyLeftoversTest, RemovesOnlyTheEnginesOwnTemporaries) {
  const Leftover& c = GetParam();
  TempDir scratch;
  const fs::path install = scratch / "install";
  const fs::path downloads = install / ".velmora" / "telechargements";
  const fs::path outside = scratch.write("ailleurs.bin", "ailleurs");
  for (const ReleaseFile& file : kListed) {
    scratch.write(fs::path("install") / file.path, file.path);
  }
  fs::create_directories(downloads);
  const fs::path part =
      scratch.write(fs::path("install/.velmora/telechargements") / (kSha + ".part"), "part");
  const fs::path planted = install / c.path;
  fs::create_directories(planted.parent_path());
  switch (c.kind) {
    case Kind::File:
      std::ofstream(planted) << "moitié d'une copie";
      break;
    case Kind::Folder:
      fs::create_directories(planted / "dedans");
      break;
    case Kind::Link:
      // The link points outside the install, and that file is read back afterwards, so the removal
      // must not follow the link.
      fs::create_symlink(outside, planted);
      break;
  }

  update::remove_copy_leftovers(install, downloads, kListed);
  EXPECT_EQ(!something_at(planted), c.removed);
  for (const ReleaseFile& file : kListed) {
    EXPECT_EQ(read_file(install / file.path), file.path) << "a listed file was touched";
  }
  EXPECT_EQ(read_file(part), "part");
  EXPECT_EQ(read_file(outside), "ailleurs");
}

// A row is removed only when it is a regular file named .<name>.copie beside the listed file of
// that name, or <lower-case 64-hex>.copie in the download folder. Each row that stays breaks one
// condition. For example, game/.a.bin.copie stays because a.bin is listed under game/data, not
// game. download_folder_link has a valid lower-case name and stays only because it is a link.
INSTANTIATE_TEST_SUITE_P(
    Entries, CopyLeftoversTest,
    ::testing::Values(
        Leftover{"in_the_download_folder",
                 ".velmora/telechargements/"
                 "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.copie",
                 Kind::File, true},
        Leftover{"beside_a_client_file", ".client.exe.copie", Kind::File, true},
        Leftover{"beside_a_game_file", "game/data/.b.bin.copie", Kind::File, true},
        Leftover{"beside_a_deep_game_file", "game/deep/er/.c.bin.copie", Kind::File, true},
        Leftover{"beside_a_file_listed_in_another_folder", "game/.a.bin.copie", Kind::File, false},
        Leftover{"beside_no_listed_file", "game/data/.inconnu.bin.copie", Kind::File, false},
        Leftover{"listed_name_in_another_letter_case", "game/data/.A.bin.copie", Kind::File, false},
        Leftover{"no_name_between", "game/data/..copie", Kind::File, false},
        Leftover{"a_dot_file_of_the_player", "game/data/.b.bin", Kind::File, false},
        Leftover{"another_suffix", "game/data/.b.bin.copie.bak", Kind::File, false},
        Leftover{"folder_of_that_name", "game/data/.b.bin.copie", Kind::Folder, false},
        Leftover{"link_of_that_name", "game/data/.b.bin.copie", Kind::Link, false},
        Leftover{"download_folder_name_not_a_fingerprint", ".velmora/telechargements/notes.copie", Kind::File,
                 false},
        Leftover{
            "download_folder_fingerprint_in_capitals",
            ".velmora/telechargements/AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA.copie",
            Kind::File, false},
        Leftover{"download_folder_link",
                 ".velmora/telechargements/"
                 "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab.copie",
                 Kind::Link, false}),
    case_name);

}  // namespace
}  // namespace velmora::testing
