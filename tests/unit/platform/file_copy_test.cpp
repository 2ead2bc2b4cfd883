// Copying a file into place: the target holds either what it held or the whole copy, never part
// of one, and no temporary file stays behind, neither where it was made nor beside the target.
#include "platform/file_copy.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <string>

#include "case_name.h"
#include "random_bytes.h"
#include "temp_dir.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// Names and contents of the entries of `folder`, links as "-> <target>".
std::map<std::string, std::string> entries(const fs::path& folder) {
  // Keyed by name, so the comparison ignores listing order and any extra or missing entry shows in
  // the diff.
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().native();
    // is_symlink looks at the entry itself, so a link is recorded by its target and never read
    // through.
    if (entry.is_symlink()) {
      found[name] = "-> " + fs::read_symlink(entry.path()).native();
    } else if (entry.is_directory()) {
      found[name] = "<dossier>";
    } else {
      found[name] = read_file(entry.path());
    }
  }
  return found;
}

// plant sets the scene before the copy: something at the target, a leftover or link at the
// temporary path, or nothing.
struct TargetCase {
  const char* name;
  std::function<void(const fs::path& target, const fs::path& outside, const fs::path& temporary)> plant;
};

// Lets gtest show the case by its name in test names and failure messages.
void PrintTo(const TargetCase& c, std::ostream* out) {
  *out << c.name;
}

class CopyOntoTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(CopyOntoTest, ReplacesTheEntryWithTheWholeCopy) {
  TempDir dir;
  const std::string content = random_bytes(300'000, 3);
  const fs::path from = dir.write("source.part", content);
  const fs::path outside = dir.write("ailleurs", "ailleurs");
  fs::create_directories(dir / "jeu");
  fs::create_directories(dir / "copies");
  const fs::path target = dir / "jeu" / "gros.bin";
  const fs::path temporary = dir / "copies" / "gros.copie";
  GetParam().plant(target, outside, temporary);

  const auto copied = platform::copy_file(from, target, temporary);
  ASSERT_TRUE(copied) << copied.error().message();
  // The folder must hold only gros.bin with the full 300000-byte content: a planted old file or
  // link is replaced, and a link is not written through, which the check on outside confirms from
  // the other side.
  EXPECT_EQ(entries(dir / "jeu"), (std::map<std::string, std::string>{{"gros.bin", content}}));
  // The temporary path must be gone after the copy, including a leftover or link planted there
  // beforehand.
  EXPECT_TRUE(fs::is_empty(dir / "copies"));
  EXPECT_EQ(read_file(outside), "ailleurs") << "written through a link";
  // The source keeps its content.
  EXPECT_EQ(read_file(from), content);
}

// The last two cases plant at the temporary path, a partial file or a link to outside, which the
// copy must neither keep nor write through.
const TargetCase kTargets[] = {
    {"missing", [](const fs::path&, const fs::path&, const fs::path&) {}},
    {"old_file",
     [](const fs::path& target, const fs::path&, const fs::path&) { std::ofstream(target) << "ancien"; }},
    {"symbolic_link", [](const fs::path& target, const fs::path& outside,
                         const fs::path&) { fs::create_symlink(outside, target); }},
    {"leftover_temporary_copy", [](const fs::path&, const fs::path&,
                                   const fs::path& temporary) { std::ofstream(temporary) << "moitié"; }},
    {"temporary_is_a_link", [](const fs::path&, const fs::path& outside,
                               const fs::path& temporary) { fs::create_symlink(outside, temporary); }},
};

INSTANTIATE_TEST_SUITE_P(Targets, CopyOntoTest, ::testing::ValuesIn(kTargets), case_name);

TEST(CopyFile, FolderAtTheTargetIsRefusedAndLeftAlone) {
  TempDir dir;
  const fs::path from = dir.write("source.part", "contenu");
  const fs::path target = dir / "jeu" / "gros.bin";
  // The target is a folder with a sub-folder inside.
  fs::create_directories(target / "dedans");
  const auto copied = platform::copy_file(from, target, dir / "gros.copie");
  ASSERT_FALSE(copied);
  EXPECT_EQ(entries(dir / "jeu"), (std::map<std::string, std::string>{{"gros.bin", "<dossier>"}}));
  EXPECT_TRUE(fs::is_directory(target / "dedans"));
  // symlink_status makes even a dangling link at the temporary path count as existing; nothing may
  // be there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "gros.copie")));
}

// Files may not grow past `limit` bytes in this process while it lives; the write that would
// fails (EFBIG) instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  // Saves both limits before lowering only the soft one, so the destructor restores them all;
  // SIGXFSZ is ignored first so an oversized write fails with EFBIG instead of ending the process.
  explicit FileSizeLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  // The limit is restored before the signal handler, so the default SIGXFSZ action never returns
  // while the low limit still holds.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit saved_{};
  void (*previous_handler_)(int) = nullptr;
};

TEST(CopyFile, CopyCutShortLeavesTheTargetAsItWas) {
  TempDir dir;
  const std::string content = random_bytes(600'000, 5);
  const fs::path from = dir.write("source.part", content);
  fs::create_directories(dir / "jeu");
  const fs::path target = dir.write("jeu/gros.bin", "ancien");
  fs::create_directories(dir / "copies");

  Result<void, std::error_code> copied;
  {
    // 311000 bytes is just over half of the 600000-byte source, so the write of the temporary file
    // fails partway; the limit is lifted at the closing brace, before any check reads files.
    const FileSizeLimit limit(311'000);
    copied = platform::copy_file(from, target, dir / "copies" / "gros.copie");
  }
  ASSERT_FALSE(copied) << "the copy went past the limit";
  // The error must be the failing write's own EFBIG, passed through unchanged.
  EXPECT_EQ(copied.error(), std::error_code(EFBIG, std::system_category())) << copied.error().message();
  // The target must still hold its old content and nothing else.
  EXPECT_EQ(entries(dir / "jeu"), (std::map<std::string, std::string>{{"gros.bin", "ancien"}}))
      << "a half copy at the target";
  EXPECT_TRUE(fs::is_empty(dir / "copies")) << "the temporary file left behind";
}

}  // namespace
}  // namespace velmora::testing
