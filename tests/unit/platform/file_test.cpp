// Opening a file to rewrite it in place: only a regular file with no other name keeps its bytes;
// anything else standing at the path is replaced by an empty file and left untouched elsewhere.
#include "platform/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <span>
#include <string>

#include "case_name.h"
#include "temp_dir.h"

namespace velmora::testing {
namespace {

using namespace platform;
namespace fs = std::filesystem;

struct Planted {
  const char* name;
  // Puts something at `path`; `outside` is a file elsewhere holding "ailleurs".
  std::function<void(const fs::path& path, const fs::path& outside)> plant;
  // What the opened file must hold before anything is written.
  std::string kept;
};

const Planted kPlanted[] = {
    {"OwnFile", [](const fs::path& path, const fs::path&) { std::ofstream(path) << "reprise"; }, "reprise"},
    {"Missing", [](const fs::path&, const fs::path&) {}, ""},
    {"SymbolicLink", [](const fs::path& path, const fs::path& outside) { fs::create_symlink(outside, path); },
     ""},
    {"DanglingLink",
     [](const fs::path& path, const fs::path& outside) {
       fs::create_symlink(outside.parent_path() / "nulle-part", path);
     },
     ""},
    {"HardLink", [](const fs::path& path, const fs::path& outside) { fs::create_hard_link(outside, path); },
     ""},
    {"Fifo", [](const fs::path& path, const fs::path&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, ""},
};

void PrintTo(const Planted& c, std::ostream* os) {
  *os << c.name;
}

class OpenReadWrite : public ::testing::TestWithParam<Planted> {};

TEST_P(OpenReadWrite, WritesOnlyToAFileOfItsOwn) {
  TempDir dir;
  const fs::path outside = dir.write("ailleurs/garde.txt", "ailleurs");
  const fs::path path = dir / "telechargements" / "objet.part";
  fs::create_directories(path.parent_path());
  GetParam().plant(path, outside);

  auto file = File::open_read_write(path);
  ASSERT_TRUE(file) << file.error().message();
  std::array<std::byte, 64> bytes{};
  auto read = file->read_at(bytes, 0);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), *read), GetParam().kept);

  const std::string written = "nouveau";
  ASSERT_TRUE(file->write_all_at(std::as_bytes(std::span(written)), 0));
  EXPECT_EQ(read_file(outside), "ailleurs");
  EXPECT_EQ(fs::hard_link_count(outside), 1U);
  const auto status = fs::symlink_status(path);
  EXPECT_TRUE(fs::is_regular_file(status));
  EXPECT_EQ(fs::hard_link_count(path), 1U);
  EXPECT_EQ(read_file(path).substr(0, written.size()), written);
}

INSTANTIATE_TEST_SUITE_P(Planted, OpenReadWrite, ::testing::ValuesIn(kPlanted), case_name);

TEST(OpenReadWrite, RefusesAFolder) {
  TempDir dir;
  fs::create_directories(dir / "objet.part");
  const auto file = File::open_read_write(dir / "objet.part");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().value(), EISDIR);
  EXPECT_TRUE(fs::is_directory(dir / "objet.part"));
}

}  // namespace
}  // namespace velmora::testing
