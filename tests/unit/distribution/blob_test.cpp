/*
 * Checks BlobHasher against the FIPS 180-4 SHA-256 examples, is_fingerprint against near-miss
 * strings, and hash_file against real files. Each message is hashed whole, then in pieces of many
 * sizes, then in uneven pieces, and every way must give the same digest and byte count. A hasher
 * is fed through update, then consumed by calling finish on an rvalue; a move keeps what was
 * already fed. hash_file results are compared with hashing the same bytes in memory, with and
 * without a caller-supplied HashBuffer, and its failures are checked as system error codes.
 */
#include "velmora/distribution/blob.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace velmora::testing {
namespace {

using namespace distribution;

// Fingerprint expected when no bytes are hashed. The hasher, the empty-file case and the
// is_fingerprint cases all check against it, and the is_fingerprint cases alter it into near
// misses.
constexpr std::string_view kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// One message with its expected lowercase hex digest. sha256 views literals that last for the
// whole program, while message owns its bytes because the million-byte case is built at run time.
struct Vector {
  std::string message;
  std::string_view sha256;
};

// The SHA-256 examples of FIPS 180-4 (and its companion long message).
std::vector<Vector> fips_vectors() {
  return {
      {"", kEmptySha256},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopq"
       "rstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
}

// Feeds the message in slices of at most piece bytes, with empty feeds mixed in, so any buffering
// bug in update shows up as a wrong digest. For example, "abcde" with piece 2 is fed as "ab", "cd"
// and then "e", because substr clamps the last slice to what is left.
Blob hash_in_pieces(std::string_view message, std::size_t piece) {
  BlobHasher hasher;
  hasher.update(std::string_view());
  for (std::size_t at = 0; at < message.size(); at += piece) {
    hasher.update(message.substr(at, piece));
    hasher.update(std::span<const std::byte>());  // empty feeds change nothing
  }
  return std::move(hasher).finish();
}

TEST(BlobHasherTest, FipsVectorsFedWhole) {
  for (const Vector& v : fips_vectors()) {
    BlobHasher hasher;
    hasher.update(v.message);
    const Blob blob = std::move(hasher).finish();
    EXPECT_EQ(blob.sha256, v.sha256) << v.message.size() << " bytes";
    EXPECT_EQ(blob.size, v.message.size());
  }
}

TEST(BlobHasherTest, FipsVectorsFedInPiecesOfEverySize) {
  for (const Vector& v : fips_vectors()) {
    // 55 and 56 sit on either side of the most message bytes that fit in one 64-byte SHA-256 block
    // with padding. 63, 64, 65, 127 and 128 straddle one and two blocks. A piece longer than the
    // message feeds it whole. 262,144 splits the million-byte message into three full pieces and a
    // 213,568-byte tail.
    for (const std::size_t piece :
         std::initializer_list<std::size_t>{1, 2, 3, 7, 55, 56, 63, 64, 65, 127, 128, 4096, 262'144}) {
      const Blob blob = hash_in_pieces(v.message, piece);
      EXPECT_EQ(blob.sha256, v.sha256) << v.message.size() << " bytes in pieces of " << piece;
      EXPECT_EQ(blob.size, v.message.size());
    }
  }
}

TEST(BlobHasherTest, UnevenPiecesAcrossBlockBoundaries) {
  // The 112-byte two-block FIPS message.
  const Vector v = fips_vectors()[3];
  BlobHasher hasher;
  std::size_t at = 0;
  for (std::size_t piece = 0; at < v.message.size(); ++piece) {
    // The slice length cycles 0, 1, 2, … 69, 0, … and is clamped to what is left, so zero-length
    // feeds also occur. For the 112-byte message, slices of 0 to 14 bytes cover 105 bytes, and
    // then the clamp cuts the next slice from 15 down to the last 7.
    const std::size_t take = std::min(piece % 70, v.message.size() - at);
    hasher.update(std::string_view(v.message).substr(at, take));
    at += take;
  }
  EXPECT_EQ(std::move(hasher).finish().sha256, v.sha256);
}

TEST(BlobHasherTest, NothingFedGivesTheEmptyFingerprint) {
  // finish is called on a temporary that was never fed, which must give size 0 and the empty
  // digest.
  const Blob blob = BlobHasher().finish();
  EXPECT_EQ(blob, (Blob{0, std::string(kEmptySha256)}));
  EXPECT_TRUE(is_fingerprint(blob.sha256));
}

TEST(BlobHasherTest, MovedHasherKeepsStateAndCount) {
  BlobHasher first;
  first.update("ab");
  // "ab" fed before the move and "c" after it must hash like the FIPS "abc" message, with a count
  // of 3. So the move carries both the partial block and the byte count.
  BlobHasher second(std::move(first));
  second.update("c");
  EXPECT_EQ(std::move(second).finish(),
            (Blob{3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}));
}

TEST(IsFingerprintTest, AcceptsOnlySixtyFourLowerCaseHexDigits) {
  const std::string good(kEmptySha256);
  struct Case {
    std::string text;
    bool expected;
  };
  std::string upper = good;
  upper[10] = 'C';
  std::string outside = good;
  outside[63] = 'g';
  std::string non_ascii = good.substr(0, 62) + "\xc3\xa9";  // 64 bytes, one of them "é"
  // Only exactly 64 lowercase hex bytes pass. An uppercase letter, a 'g', a two-byte UTF-8
  // character, a trailing space and an embedded NUL each keep the length at 64 but must fail.
  // Lengths of 63, 65 and 0 must fail too.
  const std::vector<Case> cases = {
      {good, true},
      {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", true},
      {upper, false},
      {good.substr(0, 63), false},
      {good + "0", false},
      {"", false},
      {outside, false},
      {non_ascii, false},
      {std::string(63, 'a') + " ", false},
      {std::string(64, '0').replace(5, 1, 1, '\0'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_fingerprint(c.text), c.expected) << c.text;
  }
}

Blob hash_bytes(std::string_view bytes) {
  BlobHasher hasher;
  hasher.update(bytes);
  return std::move(hasher).finish();
}

// Fills size bytes with a pattern that differs from one 256-byte stretch to the next. For example,
// i = 2 gives 262 & 0xff = 6, and the i / 251 term shifts the values after every 251 bytes so no
// block repeats a neighbour.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  }
  return bytes;
}

class HashFileTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(HashFileTest, SizesAroundTheReadBlock) {
  HashBuffer shared;
  // Largest first, so that a reused buffer holds stale bytes past every shorter file's end.
  for (const std::size_t size :
       {3 * kHashBlockSize + 5, 2 * kHashBlockSize, kHashBlockSize + 1, kHashBlockSize, kHashBlockSize - 1,
        std::size_t{65}, std::size_t{1}, std::size_t{0}}) {
    const std::string content = pattern(size);
    const std::filesystem::path file = dir_.write("f" + std::to_string(size), content);
    const Blob expected = hash_bytes(content);

    // Each size goes through both hash_file overloads, and both must equal hash_bytes of the same
    // content. That ties the file reader to the in-memory hasher at sizes just below, at and above
    // kHashBlockSize.
    const Result<Blob, std::error_code> own = hash_file(file);
    ASSERT_TRUE(own.has_value()) << size << ": " << own.error().message();
    EXPECT_EQ(*own, expected) << size;
    EXPECT_EQ(own->size, size);

    const Result<Blob, std::error_code> reused = hash_file(file, shared);
    ASSERT_TRUE(reused.has_value()) << size;
    EXPECT_EQ(*reused, expected) << size;
  }
}

TEST_F(HashFileTest, EmptyFileIsTheEmptyFingerprint) {
  const Result<Blob, std::error_code> blob = hash_file(dir_.write("empty", ""));
  ASSERT_TRUE(blob.has_value());
  EXPECT_EQ(*blob, (Blob{0, std::string(kEmptySha256)}));
}

TEST_F(HashFileTest, MissingFileIsNotFound) {
  const Result<Blob, std::error_code> blob = hash_file(dir_.path() / "missing");
  ASSERT_FALSE(blob.has_value());
  // The code is compared with std::errc through its error condition. The category check requires
  // the raw operating-system code rather than a generic one.
  EXPECT_EQ(blob.error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(blob.error().category(), std::system_category());
}

TEST_F(HashFileTest, FolderGivesTheSystemsError) {
  const Result<Blob, std::error_code> blob = hash_file(dir_.path());
  ASSERT_FALSE(blob.has_value());
  EXPECT_EQ(blob.error(), std::errc::is_a_directory);
}

// The size is what was read, not the length the file system records.
TEST(HashFileSizeTest, CountsBytesReadNotRecordedLength) {
  const std::filesystem::path file = "/proc/version";
  std::error_code error;
  // Only runs where the file exists and the file system reports its length as 0, as procfs does on
  // Linux. Otherwise the test cannot tell reading to the end apart from trusting the length.
  if (!std::filesystem::exists(file, error) || std::filesystem::file_size(file, error) != 0) {
    GTEST_SKIP() << "needs a file whose recorded length is 0";
  }
  std::ifstream in(file, std::ios::binary);
  // The extra parentheses keep the declaration from being parsed as a function declaration. The
  // whole stream is read until end of file.
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(content.empty());
  const Result<Blob, std::error_code> blob = hash_file(file);
  ASSERT_TRUE(blob.has_value());
  // hash_file must hash everything it could read, so its size and digest match the bytes read here
  // even though the recorded length is 0.
  EXPECT_EQ(*blob, hash_bytes(content));
}

}  // namespace
}  // namespace velmora::testing
