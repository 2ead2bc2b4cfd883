/*
 * Checks that BufferedWriter, placed over a partial file that already holds some bytes and started
 * at that file's size, appends pieces of any size in order. After flush, the file must hold the
 * old bytes followed by every piece. The piece sizes sit below, at and above both the buffer size
 * (kFetchBlockSize) and BufferedWriter::kDirectPiece, and are mixed so that each transition
 * between small and large pieces is crossed.
 */
#include "update/buffered_writer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/file.h"
#include "random_bytes.h"
#include "temp_dir.h"
#include "update/fetch.h"

namespace velmora::testing {
namespace {

using namespace update;
namespace fs = std::filesystem;

TEST(BufferedWriter, KeepsTheBytesInOrderWhateverThePieceSizes) {
  constexpr std::size_t kBuffer = kFetchBlockSize;
  constexpr std::size_t kDirect = BufferedWriter::kDirectPiece;
  struct Case {
    const char* name;
    std::vector<std::size_t> pieces;
  };
  const Case cases[] = {
      {"small pieces within one buffer", {1, 100, 5000}},
      {"small pieces over several buffers", {60'000, 60'000, 60'000, 60'000, 60'000, 60'000}},
      {"a direct piece after buffered bytes", {1000, kDirect, 10, 200'000, 3}},
      {"direct pieces only", {kDirect, 150'000, 192 * 1024}},
      {"a piece just below the direct size between others", {7, kDirect - 1, kDirect, kDirect - 1}},
      {"a piece of the whole buffer and more", {5, kBuffer, kBuffer + 1, 9}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // Bytes already in the partial file stay; the writer goes on after them.
    const std::string kept = "kept before";
    const fs::path path = dir.write("objet.part", kept);
    auto file = platform::File::open_read_write(path);
    ASSERT_TRUE(file) << c.name;
    std::vector<std::byte> buffer(kBuffer);
    // The writer starts writing at offset kept.size(). The caller owns the buffer, which must
    // outlive the writer.
    BufferedWriter writer(*file, buffer, kept.size());
    std::string expected = kept;
    // Each piece gets its own seed, so its bytes differ from its neighbours' and a piece written
    // at the wrong offset shows up as a mismatch.
    unsigned seed = 1;
    for (const std::size_t size : c.pieces) {
      const std::string piece = random_bytes(size, seed++);
      ASSERT_TRUE(writer.write(std::as_bytes(std::span(piece.data(), piece.size())))) << c.name;
      expected += piece;
    }
    ASSERT_TRUE(writer.flush()) << c.name;
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing up to several hundred
    // kilobytes of file content.
    EXPECT_TRUE(read_file(path) == expected) << c.name;
  }
}

}  // namespace
}  // namespace velmora::testing
