/*
 * Tests that ZeroingAllocator clears every block before it is handed back, whichever vector
 * operation frees it: an inner RecordingAllocator copies each block's bytes at deallocation. Also
 * tests that SecretText copies are independent and that moving leaves the source empty.
 */
#include "velmora/base/secret_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace velmora::testing {
namespace {

// Records what each block held at the moment it was handed back.
std::vector<std::string>& released_blocks() {
  // A function-local static, so every rebound copy of the stateless recorder writes to the same
  // list; the test clears it first.
  static std::vector<std::string> blocks;
  return blocks;
}

template <typename T>
struct RecordingAllocator {
  using value_type = T;
  RecordingAllocator() = default;
  template <typename U>
  RecordingAllocator(const RecordingAllocator<U>&) {}
  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  // The bytes are copied before the block is freed, so the record shows exactly what the zeroing
  // allocator left in it.
  void deallocate(T* p, std::size_t n) {
    released_blocks().emplace_back(reinterpret_cast<const char*>(p), n * sizeof(T));
    std::allocator<T>{}.deallocate(p, n);
  }
};

using Recorded = std::vector<char, ZeroingAllocator<char, RecordingAllocator<char>>>;

bool all_zero(const std::string& block) {
  return std::all_of(block.begin(), block.end(), [](char c) { return c == 0; });
}

TEST(ZeroingAllocator, EveryReleasedBlockIsZeroedWhateverFreesIt) {
  released_blocks().clear();
  {
    Recorded bytes;
    const std::string secret = "hunter2-hunter2-hunter2";
    for (int round = 0; round < 10; ++round) {
      // Appending 23 bytes ten times makes the vector reallocate, and each old block is released
      // through the allocator.
      bytes.insert(bytes.end(), secret.begin(), secret.end());  // growth releases the old block
    }
    Recorded copy = bytes;
    Recorded moved = std::move(copy);
    copy = bytes;  // assignment into a moved-from vector
    bytes.clear();
    bytes.shrink_to_fit();
  }
  // At least one growth step, plus the blocks of bytes (freed by shrink_to_fit), copy and moved
  // (freed at the end of the scope), makes four.
  ASSERT_GE(released_blocks().size(), 4u);
  for (const auto& block : released_blocks()) {
    EXPECT_TRUE(all_zero(block)) << "a released block still held " << block.size() << " bytes of data";
  }
}

TEST(SecretText, CopiesAreIndependentAndMovesLeaveNothingBehind) {
  SecretText original("token-123");
  SecretText copy = original;
  EXPECT_EQ(copy.view(), "token-123");
  copy.append("-x");
  EXPECT_EQ(original.view(), "token-123");

  SecretText moved = std::move(original);
  EXPECT_EQ(moved.view(), "token-123");
  // A moved-from SecretText is empty, not holding a second copy.
  EXPECT_TRUE(original.empty());  // NOLINT(bugprone-use-after-move): moved-from state is part of the contract

  SecretText assigned("old");
  assigned = std::move(moved);
  EXPECT_EQ(assigned.view(), "token-123");
  EXPECT_TRUE(moved.empty());  // NOLINT(bugprone-use-after-move)

  // wipe leaves the text empty.
  assigned.wipe();
  EXPECT_TRUE(assigned.empty());
}

}  // namespace
}  // namespace velmora::testing
