/*
 * Checks how json::parse_as reads a Blob and a ReleaseFile from text. A Blob comes from an object
 * holding exactly one size key and one sha256 key, in any order and beside unknown keys. It can
 * also come from a two-element array of the size and then the hash. A ReleaseFile is read only
 * from an object that holds its path and the blob keys side by side. Each table row is parsed on
 * its own, and a row with no expected value must fail.
 */
#include "velmora/distribution/records.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmora::testing {
namespace {

using namespace distribution;

// One table row: the input text and the Blob it must produce, or nullopt when parse_as must return
// an error.
struct BlobCase {
  std::string json;
  std::optional<Blob> expected;  // nothing: unreadable
};

// The size bounds tried are 0 and 18446744073709551615, the largest unsigned 64-bit value. One
// past it, negatives, fractions, null members, repeated keys and a malformed value under an
// unknown key are all refused.
TEST(BlobJsonTest, ObjectAndArrayForms) {
  const std::vector<BlobCase> cases = {
      {R"({"size":5,"sha256":"x"})", Blob{5, "x"}},
      {R"({"sha256":"x","size":5})", Blob{5, "x"}},
      {R"([5,"x"])", Blob{5, "x"}},
      {R"({"size":5,"note":[1,[2]],"sha256":"x"})", Blob{5, "x"}},
      {R"({"size":0,"sha256":""})", Blob{0, ""}},
      {R"([18446744073709551615,"x"])", Blob{18446744073709551615ULL, "x"}},
      {R"({"size":5})", std::nullopt},
      {R"({"sha256":"x"})", std::nullopt},
      {R"([5])", std::nullopt},
      {R"([5,"x",1])", std::nullopt},
      {R"([])", std::nullopt},
      {R"(["x",5])", std::nullopt},
      {R"({"size":5,"size":5,"sha256":"x"})", std::nullopt},
      {R"({"size":5,"sha256":"x","sha256":"x"})", std::nullopt},
      {R"({"size":-1,"sha256":"x"})", std::nullopt},
      {R"({"size":1.5,"sha256":"x"})", std::nullopt},
      {R"({"size":18446744073709551616,"sha256":"x"})", std::nullopt},
      {R"({"size":5,"sha256":5})", std::nullopt},
      {R"({"size":5,"sha256":null})", std::nullopt},
      {R"({"size":null,"sha256":"x"})", std::nullopt},
      {R"("x")", std::nullopt},
      {R"({"size":5,"sha256":"x","note":[1,]})", std::nullopt},
  };
  for (const BlobCase& c : cases) {
    const Result<Blob, json::Error> blob = json::parse_as<Blob>(c.json);
    if (c.expected) {
      // ASSERT rather than EXPECT, so *blob is never read after a failed parse; the printed
      // description tells which row went wrong.
      ASSERT_TRUE(blob.has_value()) << c.json << ": " << blob.error().description;
      EXPECT_EQ(*blob, *c.expected) << c.json;
    } else {
      EXPECT_FALSE(blob.has_value()) << c.json;
    }
  }
}

TEST(ReleaseFileJsonTest, ObjectFormOnlyWithTheBlobKeysBesideThePath) {
  const Result<ReleaseFile, json::Error> file =
      json::parse_as<ReleaseFile>(R"({"sha256":"s","path":"client.exe","extra":{},"size":3})");
  ASSERT_TRUE(file.has_value()) << file.error().description;
  EXPECT_EQ(*file, (ReleaseFile{"client.exe", {3, "s"}}));

  // These rows fail: the array form, a nested blob object, a missing sha256 and a repeated path.
  for (const std::string json :
       {R"(["client.exe",3,"s"])", R"({"path":"c","blob":{"size":3,"sha256":"s"}})",
        R"({"path":"c","size":3})", R"({"path":"c","path":"c","size":3,"sha256":"s"})"}) {
    EXPECT_FALSE(json::parse_as<ReleaseFile>(json).has_value()) << json;
  }
}

}  // namespace
}  // namespace velmora::testing
