// Block pools: id handling, chunk layout, last-freed-first reuse, increments,
// enumeration, and the fall-through to the general allocator while pools are off.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "Dava/fixmem.h"

namespace {

// Starts every test from a fresh pool table (ids begin at 1 again).
void freshPools() {
  // Freeing before enabling matters: EnablingTwiceChangesNothingAndPrintsNothing shows that
  // enabling over an existing table keeps it, so without the free the ids would carry on from the
  // previous test instead of restarting at 1.
  Ymalloc_blk_free();
  Ymalloc_blk_enable(1);
}

// True when each of the first n bytes equals value, and also true for n of zero or below, since
// the loop then never runs. Used for the 0xFF fill of fresh slots and the zero fill from calloc.
bool allBytes(const void *p, int n, unsigned char value) {
  const auto *b = static_cast<const unsigned char *>(p);
  for (int i = 0; i < n; i++)
    if (b[i] != value)
      return false;
  return true;
}

// Objects handed out per chunk, newest chunk first, as enumeration sees them.
std::vector<int> chunkSizes(int id) {
  std::vector<int> sizes;
  // A cursor with a null chunk starts the walk at the newest chunk, as the enumeration test
  // checks.
  YpoolCursor cursor = {nullptr, 0};
  YpoolChunk *current = nullptr;
  // A new count is opened each time cursor.chunk changes, so consecutive objects of one chunk add
  // to the same entry. Nine objects in default chunks of eight give {1, 8}.
  while (YpoolEnumerate(id, &cursor) != nullptr) {
    if (cursor.chunk != current) {
      current = cursor.chunk;
      sizes.push_back(0);
    }
    sizes.back()++;
  }
  return sizes;
}

class FixmemTest : public ::testing::Test {
protected:
  void SetUp() override { freshPools(); }
  void TearDown() override { Ymalloc_blk_free(); }
};

TEST(FixmemOff, RequestsFallThroughToTheGeneralAllocator) {
  Ymalloc_blk_free();
  // With no table, install reports 0 and init refuses with -1. Allocation below still returns
  // memory for any id, even -1, and the test expects it filled with 0xFF like a pool slot.
  EXPECT_EQ(Ymalloc_blk_install(), 0);
  EXPECT_EQ(Ymalloc_blk_init(0, 12), -1);
  void *p = Ymalloc_blk(-1, 12);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(allBytes(p, 12, 0xFF));
  Yfree_blk(-1, p);
  void *z = Ycalloc_blk(0, 12);
  EXPECT_TRUE(allBytes(z, 12, 0));
  Yfree_blk(0, z);
  // The pool-only calls have nothing to act on here: finishing gives 0 and the reset query gives
  // -1.
  EXPECT_EQ(Yfree_blk_fin(-1), 0);
  EXPECT_EQ(Ymalloc_blk_incr_reset(-1, 1), -1);
}

TEST_F(FixmemTest, IdsAreHandedOutInOrderAndFinishedIdsComeBackFirst) {
  EXPECT_EQ(Ymalloc_blk_install(), 1);
  EXPECT_EQ(Ymalloc_blk_init(0, 12), 1);
  EXPECT_EQ(Ymalloc_blk_init(0, 12), 2);
  EXPECT_EQ(Ymalloc_blk_init(0, 12), 3);
  // Finishing id 1 makes it the next id handed out, while 2 and 3 are still in use.
  EXPECT_EQ(Yfree_blk_fin(1), 0);
  EXPECT_EQ(Ymalloc_blk_init(0, 8), 1);
  // Ids 3 and then 2 are finished, so 2 comes back before 3: the last one finished comes out
  // first.
  Yfree_blk_fin(3);
  Yfree_blk_fin(2);
  EXPECT_EQ(Ymalloc_blk_init(0, 8), 2);
  EXPECT_EQ(Ymalloc_blk_init(0, 8), 3);
  // An object size of zero or below is refused with -1 and takes no id.
  EXPECT_EQ(Ymalloc_blk_init(0, 0), -1);
  EXPECT_EQ(Ymalloc_blk_init(0, -4), -1);
  for (int id = 1; id <= 3; id++)
    Yfree_blk_fin(id);
}

TEST_F(FixmemTest, TableGrowsPastItsFirstStep) {
  std::vector<int> ids;
  // Two more pools than YMALLOC_BLK_TABLE_STEP force the table to grow once. The ids must still
  // run 1 to STEP+2 with no gap.
  for (int i = 0; i < YMALLOC_BLK_TABLE_STEP + 2; i++)
    ids.push_back(Ymalloc_blk_init(0, 16));
  for (int i = 0; i < (int)ids.size(); i++)
    ASSERT_EQ(ids[i], i + 1);
  // Pools stay usable after the table moved.
  void *a = Ymalloc_blk(1, 16);
  // Allocating from the first and the last id checks an entry carried over by the growth and one
  // added after it.
  void *b = Ymalloc_blk(YMALLOC_BLK_TABLE_STEP + 2, 16);
  EXPECT_NE(a, b);
  for (int id : ids)
    Yfree_blk_fin(id);
}

TEST_F(FixmemTest, ObjectsFillChunksOfEightAndFreedOnesAreReusedLastFirst) {
  int id = Ymalloc_blk_init(0, 24);
  std::vector<char *> obj;
  // Nine 24-byte objects fill the first chunk of eight and open a second chunk with one object.
  for (int i = 0; i < 9; i++) {
    obj.push_back(static_cast<char *>(Ymalloc_blk(id, 24)));
    EXPECT_TRUE(allBytes(obj.back(), 24, 0xFF)) << "fresh slot " << i;
  }
  // Consecutive slots of a chunk lie exactly 24 bytes apart, the object size, with nothing between
  // them.
  for (int i = 1; i < 8; i++)
    EXPECT_EQ(obj[i] - obj[i - 1], 24) << "slots of one chunk lie one after the other";
  EXPECT_EQ(chunkSizes(id), (std::vector<int>{1, 8}));

  // The freed object is recorded elsewhere: its bytes stay as they were.
  memset(obj[2], 'x', 24);
  memset(obj[5], 'y', 24);
  // Freed in the order 2, 5. The two allocations below return 5 first, then 2.
  Yfree_blk(id, obj[2]);
  Yfree_blk(id, obj[5]);
  EXPECT_TRUE(allBytes(obj[2], 24, 'x'));
  EXPECT_TRUE(allBytes(obj[5], 24, 'y'));
  EXPECT_EQ(Ymalloc_blk(id, 24), obj[5]);
  EXPECT_EQ(Ymalloc_blk(id, 24), obj[2]);
  // Free list empty again: the next object is a new slot of the newest chunk.
  char *next = static_cast<char *>(Ymalloc_blk(id, 24));
  // The address 24 bytes past obj[8], the only object of the newest chunk, is that chunk's second
  // slot.
  EXPECT_EQ(next - obj[8], 24);
  Yfree_blk_fin(id);
}

TEST_F(FixmemTest, ManyFreesNeedSeveralCellBlocks) {
  int id = Ymalloc_blk_init(0, 8);
  std::vector<void *> obj;
  // Fifty 8-byte objects make seven chunks: six full ones and one holding two.
  for (int i = 0; i < 50; i++)
    obj.push_back(Ymalloc_blk(id, 8));
  for (void *p : obj)
    Yfree_blk(id, p);
  std::set<void *> again;
  // After all fifty frees, allocation returns the objects in reverse order of freeing, obj[49]
  // down to obj[0], with no repeats.
  for (int i = 49; i >= 0; i--) {
    void *p = Ymalloc_blk(id, 8);
    EXPECT_EQ(p, obj[i]);
    again.insert(p);
  }
  EXPECT_EQ(again.size(), 50u);
  EXPECT_EQ(chunkSizes(id).size(), 7u) << "no new chunk while freed objects remain";
  Yfree_blk_fin(id);
}

TEST_F(FixmemTest, IncrementsDecideChunkCapacity) {
  struct Case {
    const char *name;
    int initIncrement;
    int resetMode; // -1: leave the reset flag
    int incrMax;   // -1: no call
    int objects;
    std::vector<int> expected; // newest chunk first
  };
  // Traces, newest chunk first: 17 default objects are 8+8+1. The value -5 acts as 0, so 9 objects
  // are 8+1. An init increment of 100 sizes only the first chunk, so 109 objects are 100+8+1. With
  // the reset flag cleared a maximum of 20 stays, so 41 objects are 20+20+1. With the flag set
  // only the first chunk takes 20, so 29 objects are 20+8+1.
  const Case cases[] = {
      {"default", 0, -1, -1, 17, {1, 8, 8}},
      {"negative counts as zero", -5, -1, -1, 9, {1, 8}},
      {"first chunk from the init increment", 100, -1, -1, 109, {1, 8, 100}},
      {"reset cleared keeps the increment", 0, 0, 20, 41, {1, 20, 20}},
      {"reset set drops back to eight", 0, 1, 20, 29, {1, 8, 20}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int id = Ymalloc_blk_init(c.initIncrement, 16);
    ASSERT_GT(id, 0);
    if (c.resetMode >= 0) {
      // Setting mode 0 or 1 returns the mode just set.
      EXPECT_EQ(Ymalloc_blk_incr_reset(id, c.resetMode), c.resetMode);
    }
    if (c.incrMax >= 0)
      Ymalloc_blk_incr_max(id, c.incrMax);
    for (int i = 0; i < c.objects; i++)
      Ymalloc_blk(id, 16);
    EXPECT_EQ(chunkSizes(id), c.expected);
    Yfree_blk_fin(id);
  }
}

TEST_F(FixmemTest, IncrAddsToTheNextChunkAndResetModesReadBack) {
  int id = Ymalloc_blk_init(0, 16);
  Ymalloc_blk(id, 16);
  EXPECT_EQ(Ymalloc_blk_incr(id, 30), 30);
  for (int i = 0; i < 8; i++)
    Ymalloc_blk(id, 16);
  // The first chunk still holds eight objects: the increment set after its first object applies
  // only to the chunk opened next.
  EXPECT_EQ(chunkSizes(id), (std::vector<int>{1, 8}));
  for (int i = 0; i < 29; i++)
    Ymalloc_blk(id, 16);
  // All 29 later objects land in the second chunk, so that chunk holds at least 30.
  EXPECT_EQ(chunkSizes(id), (std::vector<int>{30, 8}));
  // The flag reads 1 here without ever having been set, so a new pool starts with it set.
  EXPECT_EQ(Ymalloc_blk_incr_reset(id, 7), 1) << "other modes leave the flag";
  EXPECT_EQ(Ymalloc_blk_incr_reset(id, 0), 0);
  EXPECT_EQ(Ymalloc_blk_incr_reset(id, 2), 0);
  Yfree_blk_fin(id);
}

TEST_F(FixmemTest, CallocZeroesThePoolObjectSizeAndIgnoresTheSizeArgument) {
  int id = Ymalloc_blk_init(0, 20);
  void *p = Ymalloc_blk(id, 20);
  memset(p, 'q', 20);
  Yfree_blk(id, p);
  // The freed slot comes back with all 20 of its bytes zeroed. The argument 999 neither enlarges
  // nor rejects the request.
  void *z = Ycalloc_blk(id, 999);
  EXPECT_EQ(z, p);
  EXPECT_TRUE(allBytes(z, 20, 0));
  Yfree_blk_fin(id);
}

TEST_F(FixmemTest, EnumerationVisitsNewestChunkFirstIncludingFreedObjects) {
  int id = Ymalloc_blk_init(0, 16);
  std::vector<void *> obj;
  for (int i = 0; i < 10; i++)
    obj.push_back(Ymalloc_blk(id, 16));
  Yfree_blk(id, obj[3]);
  std::vector<void *> seen;
  YpoolCursor cursor = {nullptr, 0};
  for (void *p; (p = YpoolEnumerate(id, &cursor)) != nullptr;)
    seen.push_back(p);
  // Objects 0 to 7 fill the older chunk and objects 8 and 9 the newer one. obj[3] is still visited
  // although it was freed.
  std::vector<void *> expected = {obj[8], obj[9]};
  expected.insert(expected.end(), obj.begin(), obj.begin() + 8);
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(YpoolEnumerate(id, &cursor), nullptr) << "stays at the end";

  int empty = Ymalloc_blk_init(0, 16);
  YpoolCursor fresh = {nullptr, 0};
  // On an empty pool the first step already ends the walk.
  EXPECT_EQ(YpoolEnumerate(empty, &fresh), nullptr);
  Yfree_blk_fin(empty);
  Yfree_blk_fin(id);
}

TEST_F(FixmemTest, EnablingTwiceChangesNothingAndPrintsNothing) {
  EXPECT_EQ(Ymalloc_blk_init(0, 8), 1);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // Neither a second enable(1) nor enable(0) touches the existing table: ids continue at 2 and
  // install still reports 1.
  Ymalloc_blk_enable(1);
  Ymalloc_blk_enable(0);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out + err, "");
  EXPECT_EQ(Ymalloc_blk_init(0, 8), 2) << "the table was kept";
  EXPECT_EQ(Ymalloc_blk_install(), 1);
  Yfree_blk_fin(1);
  Yfree_blk_fin(2);
}

TEST_F(FixmemTest, FreeingTheTableTurnsPoolsOff) {
  int id = Ymalloc_blk_init(0, 8);
  Yfree_blk_fin(id);
  Ymalloc_blk_free();
  EXPECT_EQ(Ymalloc_blk_install(), 0);
  // Once freed, the table is gone, and init refuses until enable builds a new one.
  EXPECT_EQ(Ymalloc_blk_init(0, 8), -1);
  Ymalloc_blk_enable(1);
  EXPECT_EQ(Ymalloc_blk_install(), 1);
  EXPECT_EQ(Ymalloc_blk_init(0, 8), 1) << "a new table starts at id 1";
  Yfree_blk_fin(1);
}

TEST_F(FixmemTest, ObjectsOfOddSizesStayPointerAligned) {
  int id = Ymalloc_blk_init(0, 12);
  for (int i = 0; i < 20; i++) {
    void *p = Ymalloc_blk(id, 12);
    // On common 64-bit targets 12 is not a multiple of alignof(void *), so every slot passes only
    // if the slot spacing is rounded up.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(void *), 0u);
    *static_cast<void **>(p) = p; // would trap under the sanitizer if misaligned
  }
  Yfree_blk_fin(id);
}

} // namespace
