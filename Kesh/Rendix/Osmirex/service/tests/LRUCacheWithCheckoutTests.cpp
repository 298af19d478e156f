// The checkout cache: eviction order, one holder per entry, key suffixes, deferred
// erasure and release mismatches.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/LRUCacheWithCheckout.h"

namespace {

using Cache = LRUCacheLib::LRUCacheWithCheckout<int>;

// Keeps the keys handed to the delete handler in call order, so a test can tell which entry went
// and that a deferred deletion hasn't happened yet.
struct Recorder : LRUCacheLib::CacheItemDeleteEventHandler<int> {
  std::vector<std::wstring> deleted;
  void OnDelete(Entry& entry) override { deleted.push_back(entry.first); }
};

// Capacity 2 makes the third insertion the first that has to evict. The recorder is declared
// before the cache because the cache's initializer uses it.
struct CacheTest : ::testing::Test {
  boost::shared_ptr<Recorder> recorder{new Recorder};
  Cache cache{2, recorder};
};

TEST_F(CacheTest, PutAndGetByNameChecksOutOneEntryPerClient) {
  // The key is the name, a '#' and the client id. The put itself counts as no checkout: the Get
  // below takes it, and one Release is enough to free the entry for client 8.
  EXPECT_EQ(cache.PutAndCheckOut(L"a/S", 7, 1), L"a/S#7");
  int value = 0;
  EXPECT_EQ(cache.Get(L"a/S", 7, &value), L"a/S#7");
  EXPECT_EQ(value, 1);
  // Another client finds no free entry of the name.
  EXPECT_EQ(cache.Get(L"a/S", 8, &value), L"");
  cache.Release(L"a/S#7", 7);
  EXPECT_EQ(cache.Get(L"a/S", 8, &value), L"a/S#7");
}

TEST_F(CacheTest, KeysKeepNamesApart) {
  // Without a separator "S7" for client 1 and "S" for client 71 would share a key, and
  // "S" would match the entries of "S7".
  EXPECT_EQ(cache.PutAndCheckOut(L"S7", 1, 1), L"S7#1");
  int value = 0;
  EXPECT_EQ(cache.Get(L"S", 1, &value), L"");
  EXPECT_EQ(cache.EraseAll(L"S"), 0u);
  EXPECT_EQ(cache.Get(L"S7", 1, &value), L"S7#1");
  EXPECT_EQ(value, 1);
  cache.Release(L"S7#1", 1);
  EXPECT_EQ(cache.PutAndCheckOut(L"S", 71, 2), L"S#71");
  EXPECT_TRUE(cache.Contains(L"S7#1"));
}

TEST_F(CacheTest, SuffixesCountUpFromTheClientId) {
  Cache big(5, recorder);
  EXPECT_EQ(big.PutAndCheckOut(L"S", 7, 1), L"S#7");
  // Takes the next key by hand. For client 7 the bare suffix 7 is in use, then _8 is too, so the
  // put below lands on _9.
  big.Put(L"S#_8", 2);
  EXPECT_EQ(big.PutAndCheckOut(L"S", 7, 3), L"S#_9");
}

TEST_F(CacheTest, EvictionPassesOverHeldEntriesUntilTheirRelease) {
  cache.PutAndCheckOut(L"A", 1, 1);
  int value = 0;
  ASSERT_EQ(cache.Get(L"A", 1, &value), L"A#1");
  cache.PutAndCheckOut(L"B", 2, 2);
  cache.PutAndCheckOut(L"C", 3, 3);
  // A is the least recent but held: B goes instead.
  EXPECT_TRUE(cache.Contains(L"A#1"));
  EXPECT_EQ(recorder->deleted, std::vector<std::wstring>({L"B#2"}));
  // With A and C both held, inserting D leaves nothing to evict but D itself.
  ASSERT_EQ(cache.Get(L"C", 3, &value), L"C#3");
  cache.PutAndCheckOut(L"D", 4, 4);
  // Both older entries held: the cache runs over capacity, keeping the new entry.
  EXPECT_EQ(cache.Size(), 3u);
  // The release makes up for the eviction that was put off: three entries exceed the capacity of
  // 2, A is now free, and it goes within this call.
  cache.Release(L"A#1", 1);
  EXPECT_EQ(cache.Size(), 2u);
  EXPECT_FALSE(cache.Contains(L"A#1"));
  EXPECT_TRUE(cache.Contains(L"C#3"));
}

TEST_F(CacheTest, NestedCheckoutsNeedAReleaseEach) {
  cache.PutAndCheckOut(L"A", 1, 1);
  int value = 0;
  ASSERT_EQ(cache.Get(L"A", 1, &value), L"A#1");
  // A client holds one entry at a time. Asking for another name throws but leaves the checkout of
  // A as it was, so the nested Get that follows succeeds.
  EXPECT_THROW(cache.Get(L"B", 1, &value), std::logic_error);
  ASSERT_EQ(cache.Get(L"A", 1, &value), L"A#1");
  cache.Release(L"A#1", 1);
  EXPECT_EQ(cache.Get(L"A", 2, &value), L"");
  cache.Release(L"A#1", 1);
  EXPECT_EQ(cache.Get(L"A", 2, &value), L"A#1");
}

TEST_F(CacheTest, EraseWhileHeldWaitsForTheLastRelease) {
  cache.PutAndCheckOut(L"A", 1, 1);
  int value = 0;
  ASSERT_EQ(cache.Get(L"A", 1, &value), L"A#1");
  // Erase reports success although the entry is just marked; it stays until its holder lets go.
  EXPECT_TRUE(cache.Erase(L"A#1"));
  EXPECT_TRUE(cache.Contains(L"A#1"));
  EXPECT_TRUE(recorder->deleted.empty());
  cache.Release(L"A#1", 1);
  EXPECT_FALSE(cache.Contains(L"A#1"));
  EXPECT_EQ(recorder->deleted, std::vector<std::wstring>({L"A#1"}));
}

TEST_F(CacheTest, ReleaseMismatchThrowsAndReleaseOfNothingIsQuiet) {
  cache.PutAndCheckOut(L"A", 1, 1);
  int value = 0;
  ASSERT_EQ(cache.Get(L"A", 1, &value), L"A#1");
  // Client 1 holds A#1, so naming another key is a mismatch. Client 9 holds nothing, and an empty
  // key is ignored even for a client that holds something.
  EXPECT_THROW(cache.Release(L"B#1", 1), std::logic_error);
  EXPECT_NO_THROW(cache.Release(L"A#1", 9));
  EXPECT_NO_THROW(cache.Release(L"", 1));
}

TEST(CacheCapacity, BelowOneCountsAsOne) {
  boost::shared_ptr<Recorder> recorder(new Recorder);
  Cache cache(0, recorder);
  cache.PutAndCheckOut(L"A", 1, 1);
  EXPECT_EQ(cache.Capacity(), 1u);
  EXPECT_EQ(cache.Size(), 1u);
}

TEST(CacheDestruction, HandsEveryEntryToTheHandler) {
  boost::shared_ptr<Recorder> recorder(new Recorder);
  {
    // The inner scope ends the cache before the check, while the recorder lives on through the
    // test's own pointer.
    Cache cache(3, recorder);
    cache.PutAndCheckOut(L"A", 1, 1);
    cache.PutAndCheckOut(L"B", 2, 2);
  }
  EXPECT_EQ(recorder->deleted.size(), 2u);
}

}  // namespace
