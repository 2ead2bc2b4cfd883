// The document's key: handed out once per document, void once a new document comes.
#include "shell/gtk/document_key.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::testing {
namespace {

using shell::gtk::DocumentKey;

// A key is 32 lowercase hex characters and is handed out once per document. Only the exact key
// matches: not empty, not one character changed, not one shorter, not one longer.
TEST(DocumentKeyTest, HandedOutOnceAndOnlyItMatches) {
  DocumentKey key;
  EXPECT_FALSE(key.matches("")) << "before any ask";
  const auto first = key.hand_out();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 32U);
  EXPECT_EQ(first->find_first_not_of("0123456789abcdef"), std::string::npos) << *first;
  EXPECT_FALSE(key.hand_out()) << "a second ask in the same document";
  EXPECT_TRUE(key.matches(*first));
  std::string altered = *first;
  // Swaps the last character between '0' and '1', so the altered key always differs from the real
  // one by exactly one character.
  altered.back() = altered.back() == '0' ? '1' : '0';
  for (const std::string& other : {std::string(), altered, first->substr(1), *first + "0"}) {
    EXPECT_FALSE(key.matches(other)) << other;
  }
}

// renew voids the old key and lets hand_out give a new, different one.
TEST(DocumentKeyTest, ANewDocumentVoidsTheOldKeyAndGetsAnotherOne) {
  DocumentKey key;
  const auto old_key = key.hand_out();
  ASSERT_TRUE(old_key);
  key.renew();
  EXPECT_FALSE(key.matches(*old_key));
  const auto new_key = key.hand_out();
  ASSERT_TRUE(new_key);
  EXPECT_NE(*new_key, *old_key);
  EXPECT_TRUE(key.matches(*new_key));
  EXPECT_FALSE(key.matches(*old_key));
}

}  // namespace
}  // namespace velmora::testing
