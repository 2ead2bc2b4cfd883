/*
 * Tests the Counted and Owned handle wrappers against a fake C object whose counters record each
 * ref, unref and free that the wrappers make, so any reference leaked or given back twice shows in
 * the final counts.
 */
#include "velmora/base/c_handle.h"

#include <gtest/gtest.h>

#include <utility>

namespace velmora::testing {
namespace {

// A C-style reference-counted object: the count must end at zero whatever the holders did.
struct Object {
  // Starts at 1: adopt takes over this first reference without calling ref.
  int references = 1;
  int frees = 0;
};

void* ref(void* object) {
  ++static_cast<Object*>(object)->references;
  return object;
}

void unref(void* object) {
  // Counts a free only when the count drops to zero, so an early drop or a second free changes the
  // final count.
  if (--static_cast<Object*>(object)->references == 0) {
    ++static_cast<Object*>(object)->frees;
  }
}

// Owned's free function; each call counts, so a double free would show as 2.
void release(Object* object) {
  ++object->frees;
}

using ObjectRef = Counted<Object, ref, unref>;

TEST(CountedTest, EveryHolderGivesBackExactlyTheReferenceItHeld) {
  Object object;
  {
    const ObjectRef adopted = ObjectRef::adopt(&object);
    EXPECT_EQ(object.references, 1);
    ObjectRef copy = adopted;
    EXPECT_EQ(object.references, 2);
    const ObjectRef moved = std::move(copy);
    // A move hands the reference over: no ref, and the source gives nothing back.
    EXPECT_EQ(object.references, 2);
    EXPECT_FALSE(copy);  // a moved-from holder is empty
    ObjectRef assigned;
    assigned = moved;
    EXPECT_EQ(object.references, 3);
    // Assigning an empty holder gives back the reference `assigned` held: 3 → 2.
    assigned = ObjectRef();
    EXPECT_EQ(object.references, 2);
    const ObjectRef retained = ObjectRef::retain(&object);
    // Unlike adopt, retain calls ref.
    EXPECT_EQ(object.references, 3);
    EXPECT_EQ(retained.get(), &object);
  }
  // Three holders remain at the end of the scope (adopted, moved, retained), and each unrefs once:
  // 3 → 0, with one free.
  EXPECT_EQ(object.references, 0);
  EXPECT_EQ(object.frees, 1);
}

TEST(CountedTest, AnEmptyHolderReleasesNothing) {
  const ObjectRef empty;
  const ObjectRef copy = empty;
  EXPECT_FALSE(copy);
  EXPECT_EQ(copy.get(), nullptr);
}

TEST(OwnedTest, TheFreeFunctionRunsOnceAndNotForNull) {
  Object object;
  {
    Owned<Object, release> owned(&object);
    Owned<Object, release> moved = std::move(owned);
    // A default holder holds null and must not call release; only the moved-to holder frees.
    const Owned<Object, release> none;
    EXPECT_EQ(object.frees, 0);
  }
  EXPECT_EQ(object.frees, 1);
}

}  // namespace
}  // namespace velmora::testing
