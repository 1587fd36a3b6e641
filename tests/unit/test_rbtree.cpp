// Red-black tree: insertion order and uniqueness, search, deletion by key,
// by item and at positions, the walks and their saved positions, the ordered
// queries, release callbacks and the whole-tree operations. Each suite runs
// with block pools on and off.
#include <gtest/gtest.h>

#include <stdint.h>
#include <strings.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Dava/fixmem.h"
#include "Dava/message.h"
#include "Dava/rbtree.h"
#include "tests/unit/test_rbtree_check.h"

namespace {

// Orders ints by their difference; every item in these tests is a pointer to int.
int intCompare(const void *a, const void *b) { return *static_cast<const int *>(a) - *static_cast<const int *>(b); }
// Swaps the arguments, giving the descending order used for reversed copies and for the mismatch
// case of Yrbtree_intersect.
int intCompareReversed(const void *a, const void *b) { return intCompare(b, a); }
int strCompare(const void *a, const void *b) { return strcmp(static_cast<const char *>(a), static_cast<const char *>(b)); }
// Case-insensitive order: under it "b" and "B" compare equal, which lets Yrbtree_resort refuse one
// of them.
int strCaseCompare(const void *a, const void *b) {
  return strcasecmp(static_cast<const char *>(a), static_cast<const char *>(b));
}
// Client data: +1 ascending, -1 descending.
int intCompareDirected(const void *a, const void *b, void *dir) {
  // The client-data pointer carries +1 or -1 as an integer, so the product flips the order. Null
  // client data would make every pair equal.
  return intCompare(a, b) * static_cast<int>(reinterpret_cast<intptr_t>(dir));
}
// Signed difference for Yrbtree_search_closest_dist; the third argument goes unused.
double intDistance(const void *a, const void *b, void *) {
  return *static_cast<const int *>(a) - *static_cast<const int *>(b);
}

// Each release callback appends what it receives, so tests can check that every item was handed
// over once and with which client data. PoolsParam::SetUp clears both.
std::vector<void *> freed;
void recordFree(void *item) { freed.push_back(item); }
std::vector<std::pair<void *, void *>> freedWithData;
void recordFreeData(void *item, void *data) { freedWithData.emplace_back(item, data); }

// Maps a null result to -1 so expectations can write -1 for "no item"; all test values are
// non-negative.
int valueOf(void *p) { return p == nullptr ? -1 : *static_cast<int *>(p); }

// Items of the tree in order, walked with a position of its own.
std::vector<void *> items(Yrbtree *t) {
  // Uses a position of its own, so collecting items never moves the tree's enumeration or search
  // position that a test is checking. A null position starts at the smallest item.
  std::vector<void *> out;
  YrbtreeNode *pos = nullptr;
  for (void *p = Yrbtree_enumerateRE(t, &pos); p != nullptr; p = Yrbtree_enumerateRE(t, &pos))
    out.push_back(p);
  return out;
}

std::vector<int> values(Yrbtree *t) {
  std::vector<int> out;
  for (void *p : items(t))
    out.push_back(valueOf(p));
  return out;
}

// Runs each test twice, with block pools enabled (true) and without.
class PoolsParam : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    // Releases pools left by an earlier test before the parameter decides whether to enable them.
    Ymalloc_blk_free();
    if (GetParam())
      Ymalloc_blk_enable(1);
    freed.clear();
    freedWithData.clear();
  }
  void TearDown() override { Ymalloc_blk_free(); }
};

// Gives the instances readable names, PoolsOn and PoolsOff.
std::string poolsName(const testing::TestParamInfo<bool> &info) { return info.param ? "PoolsOn" : "PoolsOff"; }

/* ---------------- core ---------------- */

using RbtreeCore = PoolsParam;

TEST_P(RbtreeCore, StringsEnumerateInOrderAndRestart) {
  char b[] = "b", a[] = "a", c[] = "c";
  Yrbtree *t = Yrbtree_init(strCompare);
  // A positive pool id appears exactly when pools are enabled.
  EXPECT_EQ(Yrbtree_poolid(t) > 0, GetParam());
  // Without a start (second argument 1), enumeration yields nothing.
  EXPECT_EQ(Yrbtree_enumerate(t, 0), nullptr) << "never started";
  for (char *s : {b, a, c})
    EXPECT_EQ(Yrbtree_insert(t, s), 1);
  EXPECT_EQ(Yrbtree_size(t), 3);
  // A start of 1 restarts at the smallest item; 0 steps to the next.
  EXPECT_EQ(Yrbtree_enumerate(t, 1), a);
  EXPECT_EQ(Yrbtree_enumerate(t, 0), b);
  EXPECT_EQ(Yrbtree_enumerate(t, 0), c);
  EXPECT_EQ(Yrbtree_enumerate(t, 0), nullptr);
  EXPECT_EQ(Yrbtree_enumerate(t, 0), nullptr) << "stays at the end";
  EXPECT_EQ(Yrbtree_enumerate(t, 1), a) << "a new start begins again";
  // The check helper returns an empty string when the tree's structure holds.
  EXPECT_EQ(rbcheck::check(t), "");
  Yrbtree_free(t, nullptr);
}

TEST_P(RbtreeCore, EqualItemsKeepInsertionOrderAndUniquenessRefusesSilently) {
  int v[6] = {5, 5, 3, 5, 7, 5};
  Yrbtree *t = Yrbtree_init(intCompare);
  for (int &x : v)
    Yrbtree_insert(t, &x);
  // Equal items go after those already present. Values 5,5,3,5,7,5 come out as v[2]=3, then the
  // fives v[0], v[1], v[3], v[5] in insertion order, then v[4]=7.
  EXPECT_EQ(items(t), (std::vector<void *>{&v[2], &v[0], &v[1], &v[3], &v[5], &v[4]}));

  Yrbtree *u = Yrbtree_init(intCompare);
  Yrbtree_unique(u, 1);
  // A unique tree refuses an equal item by returning 0, with no message and no counted error.
  int errors = Ymessage_get_errorcount();
  testing::internal::CaptureStderr();
  EXPECT_EQ(Yrbtree_insert(u, &v[0]), 1);
  EXPECT_EQ(Yrbtree_insert(u, &v[1]), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(Ymessage_get_errorcount(), errors);
  EXPECT_EQ(Yrbtree_size(u), 1);

  // One call only: the tree stays non-unique.
  EXPECT_EQ(Yrbtree_insertIfUnique(t, &v[0]), 0);
  // v[4] is 7 and already present, so it is refused even though it is the same pointer.
  EXPECT_EQ(Yrbtree_insertIfUnique(t, &v[4]), 0);
  int nine = 9;
  EXPECT_EQ(Yrbtree_insertIfUnique(t, &nine), 1);
  // The flag stays 0, so the plain insert below accepts a third 5.
  EXPECT_EQ(t->unique, 0);
  EXPECT_EQ(Yrbtree_insert(t, &v[0]), 1);
  // Six first items, plus nine, plus the extra 5, make 8.
  EXPECT_EQ(Yrbtree_size(t), 8);
  EXPECT_EQ(rbcheck::check(t), "");
  Yrbtree_free(t, nullptr);
  Yrbtree_free(u, nullptr);
}

TEST_P(RbtreeCore, NullItemsAndNullTreesAreReported) {
  Yrbtree *t = Yrbtree_init(intCompare);
  // The two null inserts and the null size query each count one error: three in all.
  int errors = Ymessage_get_errorcount();
  testing::internal::CaptureStderr();
  EXPECT_EQ(Yrbtree_insert(t, nullptr), 0);
  EXPECT_EQ(Yrbtree_insertIfUnique(t, nullptr), 0);
  EXPECT_EQ(Yrbtree_size(nullptr), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Yrbtree_insert"), std::string::npos) << err;
  EXPECT_NE(err.find("Yrbtree_insertIfUnique"), std::string::npos) << err;
  EXPECT_NE(err.find("No data given\n"), std::string::npos) << err;
  EXPECT_NE(err.find("NULL rbTree pointer\n"), std::string::npos) << err;
  EXPECT_EQ(Ymessage_get_errorcount(), errors + 3);
  EXPECT_EQ(Yrbtree_size(t), 0);

  // A negative size is reported as bogus and returned as -1. It is set back afterwards so the tree
  // can be freed.
  t->size = -2;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Yrbtree_size(t), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Bogus rbTree size\n"), std::string::npos);
  t->size = 0;

  // Null trees are tolerated by the release and setting calls.
  Yrbtree_unique(nullptr, 1);
  Yrbtree_empty(nullptr, recordFree);
  Yrbtree_free(nullptr, recordFree);
  Yrbtree_dump(nullptr, nullptr, nullptr);
  // None of the null-tree calls reached the callback.
  EXPECT_TRUE(freed.empty());
  Yrbtree_free(t, nullptr);
}

TEST_P(RbtreeCore, SearchMinMaxAndTheSearchPosition) {
  int v[] = {40, 10, 30, 20, 50};
  Yrbtree *t = Yrbtree_init(intCompare);
  EXPECT_EQ(Yrbtree_min(t), nullptr);
  EXPECT_EQ(Yrbtree_max(t), nullptr);
  EXPECT_EQ(t->searchPos, nullptr) << "an empty tree leaves the position alone";
  for (int &x : v)
    Yrbtree_insert(t, &x);
  int key = 30;
  // A hit moves the search position to the found node, which the step calls then walk from.
  // search_suc gives 40, then two search_pred calls give 30 and 20.
  EXPECT_EQ(Yrbtree_search(t, &key), &v[2]);
  EXPECT_EQ(t->searchPos->item, &v[2]);
  EXPECT_EQ(valueOf(Yrbtree_search_suc(t)), 40);
  EXPECT_EQ(valueOf(Yrbtree_search_pred(t)), 30);
  EXPECT_EQ(valueOf(Yrbtree_search_pred(t)), 20);
  key = 35;
  // A miss leaves the position at the sentinel, from which no step finds anything.
  EXPECT_EQ(Yrbtree_search(t, &key), nullptr);
  EXPECT_EQ(t->searchPos, Yrbtree_sentinel());
  EXPECT_EQ(Yrbtree_search_suc(t), nullptr) << "the end has no successor";
  EXPECT_EQ(Yrbtree_min(t), &v[1]);
  EXPECT_EQ(Yrbtree_search_pred(t), nullptr);
  // Stepping below the smallest item also leaves the position at the sentinel.
  EXPECT_EQ(t->searchPos, Yrbtree_sentinel());
  EXPECT_EQ(Yrbtree_max(t), &v[4]);
  EXPECT_EQ(Yrbtree_search_suc(t), nullptr);
  Yrbtree_free(t, nullptr);
}

TEST_P(RbtreeCore, DeleteByItemByKeyAndTheRoot) {
  int a = 7, b = 7, c = 3;
  Yrbtree *t = Yrbtree_init(intCompare);
  Yrbtree_insert(t, &a);
  Yrbtree_insert(t, &b);
  Yrbtree_insert(t, &c);
  int other = 7;
  // Yrbtree_deleteItem matches the pointer, not the value, so an equal 7 at another address is not
  // found.
  EXPECT_EQ(Yrbtree_deleteItem(t, &other, recordFree), 0) << "an equal but foreign pointer";
  EXPECT_EQ(Yrbtree_deleteItem(t, &b, recordFree), 1);
  EXPECT_EQ(freed, (std::vector<void *>{&b}));
  EXPECT_EQ(items(t), (std::vector<void *>{&c, &a}));

  Yrbtree_insert(t, &b);
  freed.clear();
  int key = 7;
  // Deletion by key removes one item equal to 7. Which of the two is not fixed, so left is worked
  // out from what the callback got.
  EXPECT_EQ(Yrbtree_delete(t, &key, recordFree), 1);
  ASSERT_EQ(freed.size(), 1u);
  void *left = freed[0] == &a ? &b : &a;
  EXPECT_TRUE(freed[0] == &a || freed[0] == &b);
  EXPECT_EQ(items(t), (std::vector<void *>{&c, left}));
  key = 8;
  // A missing key returns 0, and the callback is not called.
  EXPECT_EQ(Yrbtree_delete(t, &key, recordFree), 0);
  EXPECT_EQ(freed.size(), 1u);
  Yrbtree_free(t, nullptr);

  int v[] = {1, 2, 3};
  t = Yrbtree_init(intCompare);
  for (int &x : v)
    Yrbtree_insert(t, &x);
  // After 1, 2, 3 are inserted in order, rebalancing makes 2 the root, so the next line deletes
  // the root.
  ASSERT_EQ(t->root->item, &v[1]);
  EXPECT_EQ(Yrbtree_deleteItem(t, &v[1], nullptr), 1);
  EXPECT_EQ(Yrbtree_size(t), 2);
  EXPECT_EQ(values(t), (std::vector<int>{1, 3}));
  EXPECT_EQ(rbcheck::check(t), "");
  Yrbtree_free(t, nullptr);
}

TEST_P(RbtreeCore, ReleaseCallbacksSeeEveryItemOnce) {
  std::vector<int> v(100);
  Yrbtree *t = Yrbtree_init(intCompare);
  for (int i = 0; i < 100; i++) {
    // Values 0 to 9, ten of each, so equal values must not hide distinct pointers from the
    // callback.
    v[i] = i % 10;
    Yrbtree_insert(t, &v[i]);
  }
  // A push gives the tree a saved-position stack, which emptying must drop.
  Yrbtree_enumeratePush(t);
  Yrbtree_empty(t, recordFree);
  EXPECT_EQ(freed.size(), 100u);
  EXPECT_EQ(std::set<void *>(freed.begin(), freed.end()).size(), 100u);
  EXPECT_EQ(Yrbtree_size(t), 0);
  EXPECT_EQ(t->enumStack, nullptr) << "emptying drops the stacks";
  EXPECT_EQ(Yrbtree_enumerate(t, 1), nullptr);
  // Saved to show that refilling an emptied tree keeps its pool.
  int pool = Yrbtree_poolid(t);

  // Still usable with its pool and settings.
  for (int i = 0; i < 100; i++)
    Yrbtree_insert(t, &v[i]);
  EXPECT_EQ(Yrbtree_poolid(t), pool);
  EXPECT_EQ(rbcheck::check(t), "");
  int marker;
  // Each item goes to the callback together with the same client-data pointer.
  Yrbtree_emptyClientData(t, recordFreeData, &marker);
  ASSERT_EQ(freedWithData.size(), 100u);
  for (auto &p : freedWithData)
    EXPECT_EQ(p.second, &marker);

  for (int i = 0; i < 100; i++)
    Yrbtree_insert(t, &v[i]);
  freed.clear();
  // Free releases every item through the callback.
  Yrbtree_free(t, recordFree);
  EXPECT_EQ(freed.size(), 100u);
  EXPECT_EQ(std::set<void *>(freed.begin(), freed.end()).size(), 100u);

  t = Yrbtree_init(intCompare);
  for (int i = 0; i < 10; i++)
    Yrbtree_insert(t, &v[i]);
  freedWithData.clear();
  Yrbtree_freeClientData(t, recordFreeData, &marker);
  EXPECT_EQ(freedWithData.size(), 10u);
  for (auto &p : freedWithData)
    EXPECT_EQ(p.second, &marker);

  // A null callback leaves the items alone (owned by the caller).
  freed.clear();
  t = Yrbtree_init(intCompare);
  Yrbtree_insert(t, &v[0]);
  Yrbtree_free(t, nullptr);
  EXPECT_TRUE(freed.empty());
}

TEST_P(RbtreeCore, ComparisonSettingsAndClientData) {
  // Built with a client-data comparison but null data; the data is set before any insert.
  Yrbtree *t = Yrbtree_init_with_clientData(intCompareDirected, nullptr);
  ASSERT_NE(t, nullptr);
  int flag = -1;
  EXPECT_EQ(Yrbtree_get_compare_func(t, &flag), YRBTREE_COMPARE(intCompareDirected));
  EXPECT_EQ(flag, 1) << "set even for null client data";
  Yrbtree_set_clientData(t, reinterpret_cast<void *>(intptr_t{-1}));
  EXPECT_EQ(t->clientDataFlag, 1);
  int v[] = {2, 9, 4};
  for (int &x : v)
    Yrbtree_insert(t, &x);
  // With data -1, the values 2, 9, 4 come out descending.
  EXPECT_EQ(values(t), (std::vector<int>{9, 4, 2})) << "client data reverses the order";
  EXPECT_EQ(rbcheck::check(t), "");

  // Switching to a plain comparison returns 0 and clears the flag and the client data. Switching
  // back with data 1 returns 1.
  EXPECT_EQ(Yrbtree_set_compare_func(t, intCompare, nullptr), 0);
  EXPECT_EQ(Yrbtree_get_compare_func(t, &flag), intCompare);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(Yrbtree_get_clientData(t), nullptr);
  EXPECT_EQ(Yrbtree_set_compare_func(t, YRBTREE_COMPARE(intCompareDirected), reinterpret_cast<void *>(intptr_t{1})),
            1);
  Yrbtree_free(t, nullptr);

  testing::internal::CaptureStderr();
  // Only the client-data constructor requires a comparison; Yrbtree_init accepts null, as below.
  EXPECT_EQ(Yrbtree_init_with_clientData(nullptr, nullptr), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "Routine may not be called without a comparison function.\n"),
            std::string::npos);

  // Without a comparison the pointers themselves give the order.
  int arr[4];
  t = Yrbtree_init(nullptr);
  // Inserted in the order 2, 0, 3, 1, the items come out by ascending address, which follows the
  // array index.
  for (int i : {2, 0, 3, 1})
    Yrbtree_insert(t, &arr[i]);
  EXPECT_EQ(items(t), (std::vector<void *>{&arr[0], &arr[1], &arr[2], &arr[3]}));
  Yrbtree_free(t, nullptr);
}

// Each core test runs once without pools and once with them.
INSTANTIATE_TEST_SUITE_P(Pools, RbtreeCore, ::testing::Bool(), poolsName);

/* ---------------- ordered queries and positions ---------------- */

class RbtreeQueries : public PoolsParam {
protected:
  // Every query test starts from a tree of 10, 20, 30. Its items live in the fixture, so their
  // addresses stay valid until TearDown frees the tree.
  void SetUp() override {
    PoolsParam::SetUp();
    t = Yrbtree_init(intCompare);
    for (int &x : v)
      Yrbtree_insert(t, &x);
  }
  void TearDown() override {
    Yrbtree_free(t, nullptr);
    PoolsParam::TearDown();
  }
  // Returns -1 when no item qualifies.
  int closest(int key, int kind) { return valueOf(Yrbtree_search_closest(t, &key, kind)); }
  int v[3] = {10, 20, 30};
  Yrbtree *t = nullptr;
};

TEST_P(RbtreeQueries, ClosestByKind) {
  struct Case {
    int key, kind, expected; // -1: null
  };
  // BELOW gives the greatest item at or under the key, and ABOVE the least at or over it. NEAREST
  // gives the closer of the two (24 gives 20, 26 gives 30) and clamps to the ends. An exact key is
  // returned by every kind, including the unknown kind 9.
  const Case cases[] = {
      {25, YRBTREE_CLOSEST_BELOW, 20},   {25, YRBTREE_CLOSEST_ABOVE, 30},  {24, YRBTREE_CLOSEST_NEAREST, 20},
      {26, YRBTREE_CLOSEST_NEAREST, 30}, {5, YRBTREE_CLOSEST_BELOW, -1},   {35, YRBTREE_CLOSEST_ABOVE, -1},
      {5, YRBTREE_CLOSEST_ABOVE, 10},    {35, YRBTREE_CLOSEST_BELOW, 30},  {20, YRBTREE_CLOSEST_ANY, 20},
      {20, YRBTREE_CLOSEST_BELOW, 20},   {20, YRBTREE_CLOSEST_ABOVE, 20},  {20, YRBTREE_CLOSEST_NEAREST, 20},
      {1, YRBTREE_CLOSEST_NEAREST, 10},  {99, YRBTREE_CLOSEST_NEAREST, 30}, {20, 9, 20},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("key " + std::to_string(c.key) + " kind " + std::to_string(c.kind));
    EXPECT_EQ(closest(c.key, c.kind), c.expected);
    if (c.expected >= 0) {
      // Any found item also becomes the search position.
      EXPECT_EQ(valueOf(t->searchPos->item), c.expected) << "the search position follows the result";
    }
  }
  // ANY gives an immediate neighbour.
  int any = closest(25, YRBTREE_CLOSEST_ANY);
  EXPECT_TRUE(any == 20 || any == 30) << any;
  Yrbtree *empty = Yrbtree_init(intCompare);
  int key = 3;
  EXPECT_EQ(Yrbtree_search_closest(empty, &key, YRBTREE_CLOSEST_ANY), nullptr);
  Yrbtree_free(empty, nullptr);
}

TEST_P(RbtreeQueries, ClosestSameFindsThePointerAmongEqualItems) {
  int dup[4] = {20, 20, 20, 20};
  // Four more items equal to 20 join v[1], making five equal items.
  for (int &x : dup)
    Yrbtree_insert(t, &x);
  // SAME returns the very pointer given when it is in the tree, wherever it sits among equal
  // items.
  for (int *p : {&v[1], &dup[0], &dup[2], &dup[3]})
    EXPECT_EQ(Yrbtree_search_closest(t, p, YRBTREE_CLOSEST_SAME), p);
  int foreign = 20;
  // A pointer not in the tree still finds an item of equal value, but never itself.
  void *found = Yrbtree_search_closest(t, &foreign, YRBTREE_CLOSEST_SAME);
  EXPECT_EQ(valueOf(found), 20);
  EXPECT_NE(found, &foreign);
  int absent = 21;
  // Cleared first so the check below can see that the position was not touched.
  t->searchPos = nullptr;
  EXPECT_EQ(Yrbtree_search_closest(t, &absent, YRBTREE_CLOSEST_SAME), nullptr);
  EXPECT_EQ(t->searchPos, nullptr) << "a null result leaves the position";
}

TEST_P(RbtreeQueries, ClosestByDistance) {
  struct Case {
    int key, expected;
  };
  // A key under every item gives null, while one above every item gives 30. The tie at 25 between
  // 20 and 30 goes to 20.
  for (Case c : {Case{25, 20}, Case{20, 20}, Case{5, -1}, Case{99, 30}, Case{10, 10}, Case{11, 10}}) {
    EXPECT_EQ(valueOf(Yrbtree_search_closest_dist(t, &c.key, intDistance, nullptr)), c.expected) << c.key;
  }
}

TEST_P(RbtreeQueries, NeighboursOfAKey) {
  int k20 = 20, k25 = 25, k10 = 10, k30 = 30;
  EXPECT_EQ(valueOf(Yrbtree_suc(t, &k20)), 30);
  EXPECT_EQ(valueOf(Yrbtree_pred(t, &k20)), 10);
  // pred of 20 left the search position at 10.
  EXPECT_EQ(t->searchPos->item, &v[0]);
  // The key must be present: 25 has no successor or predecessor, even though 20 and 30 surround
  // it.
  EXPECT_EQ(Yrbtree_suc(t, &k25), nullptr);
  EXPECT_EQ(t->searchPos->item, &v[0]) << "suc leaves the search position";
  EXPECT_EQ(Yrbtree_pred(t, &k25), nullptr);
  // A failed pred moves the position to the sentinel, unlike a failed suc.
  EXPECT_EQ(t->searchPos, Yrbtree_sentinel());
  EXPECT_EQ(Yrbtree_pred(t, &k10), nullptr);
  EXPECT_EQ(Yrbtree_suc(t, &k30), nullptr);
}

TEST_P(RbtreeQueries, IntervalWalksAndSizes) {
  int lo = 15, hi = 30;
  // Both bounds are inclusive: [15, 30] yields 20 then 30, and [10, 10] counts one item.
  EXPECT_EQ(valueOf(Yrbtree_interval(t, &lo, &hi, 1)), 20);
  EXPECT_EQ(valueOf(Yrbtree_interval(t, &lo, &hi, 0)), 30);
  EXPECT_EQ(Yrbtree_interval(t, &lo, &hi, 0), nullptr);
  EXPECT_EQ(Yrbtree_interval_size(t, &lo, &hi), 2);
  int lo2 = 21, hi2 = 29;
  EXPECT_EQ(Yrbtree_interval(t, &lo2, &hi2, 1), nullptr);
  EXPECT_EQ(Yrbtree_interval_size(t, &lo2, &hi2), 0);
  int all0 = 0, all9 = 99, ten = 10;
  EXPECT_EQ(Yrbtree_interval_size(t, &all0, &all9), 3);
  EXPECT_EQ(Yrbtree_interval_size(t, &ten, &ten), 1);

  // The upper bound is tested again with each call's value; suc and pred ignore it.
  EXPECT_EQ(valueOf(Yrbtree_interval(t, &ten, &ten, 1)), 10);
  // Stepping on from 10 with the wider upper bound 99 reaches 20.
  EXPECT_EQ(valueOf(Yrbtree_interval(t, &ten, &all9, 0)), 20);
  // interval_suc and interval_pred step the interval position both ways, until nothing is left
  // below 10.
  EXPECT_EQ(valueOf(Yrbtree_interval_suc(t)), 30);
  EXPECT_EQ(valueOf(Yrbtree_interval_pred(t)), 20);
  EXPECT_EQ(valueOf(Yrbtree_interval_pred(t)), 10);
  EXPECT_EQ(Yrbtree_interval_pred(t), nullptr);
}

TEST_P(RbtreeQueries, IntervalFreeDeletesTheItemsBetweenTheBounds) {
  int lo = 10, hi = 20;
  // The items from 10 to 20 go to the callback in ascending order and leave the tree.
  Yrbtree_interval_free(t, &lo, &hi, recordFree);
  EXPECT_EQ(freed, (std::vector<void *>{&v[0], &v[1]}));
  EXPECT_EQ(values(t), (std::vector<int>{30}));
  EXPECT_EQ(rbcheck::check(t), "");
}

TEST_P(RbtreeQueries, BackwardWalkSharesTheEnumerationPosition) {
  // A start of 1 begins at the largest item.
  EXPECT_EQ(valueOf(Yrbtree_revlist(t, 1)), 30);
  EXPECT_EQ(valueOf(Yrbtree_revlist(t, 0)), 20);
  // Stepping forward from 20 gives 30: enumerate and revlist move one shared position.
  EXPECT_EQ(valueOf(Yrbtree_enumerate(t, 0)), 30) << "one position for both directions";
  EXPECT_EQ(valueOf(Yrbtree_revlist(t, 0)), 20);
  EXPECT_EQ(valueOf(Yrbtree_revlist(t, 0)), 10);
  // Past the smallest item the walk stays at the end.
  EXPECT_EQ(Yrbtree_revlist(t, 0), nullptr);
  EXPECT_EQ(Yrbtree_revlist(t, 0), nullptr);
}

TEST_P(RbtreeQueries, CallerHeldWalksInterleave) {
  YrbtreeNode *p1 = nullptr, *p2 = nullptr;
  // Each caller-held position advances on its own, so two walks interleave freely.
  EXPECT_EQ(valueOf(Yrbtree_enumerateRE(t, &p1)), 10);
  EXPECT_EQ(valueOf(Yrbtree_enumerateRE(t, &p1)), 20);
  EXPECT_EQ(valueOf(Yrbtree_enumerateRE(t, &p2)), 10);
  EXPECT_EQ(valueOf(Yrbtree_enumerateRE(t, &p1)), 30);
  EXPECT_EQ(valueOf(Yrbtree_enumerateRE(t, &p2)), 20);
  EXPECT_EQ(Yrbtree_enumerateRE(t, &p1), nullptr);
  EXPECT_EQ(valueOf(Yrbtree_enumerateRE(t, &p2)), 30);
  EXPECT_EQ(Yrbtree_enumerateRE(t, &p2), nullptr);
  EXPECT_EQ(t->enumPos, nullptr) << "the tree's own position is untouched";

  testing::internal::CaptureStderr();
  // A null position pointer is reported and yields null.
  EXPECT_EQ(Yrbtree_enumerateRE(t, nullptr), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Null iteration pointer.\n"), std::string::npos);
}

TEST_P(RbtreeQueries, PushAndPopAroundNestedWalks) {
  EXPECT_EQ(valueOf(Yrbtree_enumerate(t, 1)), 10);
  EXPECT_EQ(valueOf(Yrbtree_enumerate(t, 0)), 20);
  // Saves the position at 20 so the full inner walk below can reuse the tree's enumeration.
  Yrbtree_enumeratePush(t);
  std::vector<int> inner;
  for (void *p = Yrbtree_enumerate(t, 1); p != nullptr; p = Yrbtree_enumerate(t, 0))
    inner.push_back(valueOf(p));
  EXPECT_EQ(inner, (std::vector<int>{10, 20, 30}));
  // Pop restores the saved position, so the outer walk resumes with 30.
  Yrbtree_enumeratePop(t);
  EXPECT_EQ(valueOf(Yrbtree_enumerate(t, 0)), 30);

  int lo = 0, hi = 99;
  EXPECT_EQ(valueOf(Yrbtree_interval(t, &lo, &hi, 1)), 10);
  // The interval walk works the same way: the inner walk restarts at 10, and after the pop the
  // outer walk resumes after 10 with 20.
  Yrbtree_intervalPush(t);
  EXPECT_EQ(valueOf(Yrbtree_interval(t, &lo, &hi, 1)), 10);
  EXPECT_EQ(valueOf(Yrbtree_interval(t, &lo, &hi, 0)), 20);
  Yrbtree_intervalPop(t);
  EXPECT_EQ(valueOf(Yrbtree_interval(t, &lo, &hi, 0)), 20);

  // Pops without a matching push.
  int errors = Ymessage_get_errorcount();
  testing::internal::CaptureStderr();
  // The only push was already popped, so this pop counts as an imbalance error and leaves the
  // interval position null.
  Yrbtree_intervalPop(t);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Imbalance of push/pop\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Yrbtree_intervalPop"), std::string::npos) << err;
  EXPECT_EQ(Yrbtree_interval(t, &lo, &hi, 0), nullptr) << "position null after an empty pop";
  EXPECT_EQ(Ymessage_get_errorcount(), errors + 1);
}

TEST_P(RbtreeQueries, PopWithoutAnyPushKeepsTheWalk) {
  EXPECT_EQ(valueOf(Yrbtree_enumerate(t, 1)), 10);
  testing::internal::CaptureStderr();
  // With no push at all, the pop only reports it; the walk keeps its place and goes on to 20.
  Yrbtree_enumeratePop(t);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("There has been no push\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Yrbtree_enumeratePop"), std::string::npos) << err;
  EXPECT_EQ(valueOf(Yrbtree_enumerate(t, 0)), 20);
}

TEST_P(RbtreeQueries, DeletingAtEachPositionKeepsTheWalkGoing) {
  // Enumeration: delete everything while walking.
  std::vector<int> visited;
  for (void *p = Yrbtree_enumerate(t, 1); p != nullptr; p = Yrbtree_enumerate(t, 0)) {
    visited.push_back(valueOf(p));
    // Deleting the current item still lets the walk reach the next one: all three are visited and
    // the tree ends empty.
    EXPECT_EQ(Yrbtree_deleteCurrentEnumerate(t, recordFree), 1);
    EXPECT_EQ(rbcheck::check(t), "");
  }
  EXPECT_EQ(visited, (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(Yrbtree_size(t), 0);
  // At the end there is no current item, so nothing is deleted.
  EXPECT_EQ(Yrbtree_deleteCurrentEnumerate(t, recordFree), 0) << "at the end";
  EXPECT_EQ(freed.size(), 3u);

  // Larger tree, deleting every other item at a caller-held position and
  // at the interval position.
  std::vector<int> w(64);
  for (int i = 0; i < 64; i++) {
    w[i] = i;
    Yrbtree_insert(t, &w[i]);
  }
  YrbtreeNode *pos = nullptr;
  visited.clear();
  for (void *p = Yrbtree_enumerateRE(t, &pos); p != nullptr; p = Yrbtree_enumerateRE(t, &pos)) {
    visited.push_back(valueOf(p));
    if (valueOf(p) % 2 == 0) {
      // Deleting at a caller-held position keeps the walk going: all 64 items are visited and the
      // 32 even ones are removed.
      EXPECT_EQ(Yrbtree_deleteCurrentEnumerateRE(t, &pos, nullptr), 1);
    }
  }
  EXPECT_EQ(visited.size(), 64u);
  EXPECT_EQ(Yrbtree_size(t), 32);
  int lo = 11, hi = 40;
  visited.clear();
  // The remaining odd values from 11 to 39 are walked. Deleting the multiples of 3 among them (15,
  // 21, 27, 33, 39) leaves 32 - 5 = 27.
  for (void *p = Yrbtree_interval(t, &lo, &hi, 1); p != nullptr; p = Yrbtree_interval(t, &lo, &hi, 0)) {
    visited.push_back(valueOf(p));
    if (valueOf(p) % 3 == 0)
      Yrbtree_deleteCurrentInterval(t, nullptr);
  }
  EXPECT_EQ(visited.size(), 15u); // 11, 13, ..., 39
  EXPECT_EQ(Yrbtree_size(t), 27);
  EXPECT_EQ(rbcheck::check(t), "");

  int key = 13;
  // No search has set a position yet, so nothing is deleted.
  EXPECT_EQ(Yrbtree_deleteCurrentSearch(t, nullptr), 0) << "no search made yet";
  Yrbtree_search(t, &key);
  EXPECT_EQ(Yrbtree_deleteCurrentSearch(t, nullptr), 1);
  // After the found item is deleted, the search position is the sentinel, so the later delete
  // finds nothing.
  EXPECT_EQ(t->searchPos, Yrbtree_sentinel());
  EXPECT_EQ(Yrbtree_search(t, &key), nullptr);
  EXPECT_EQ(Yrbtree_deleteCurrentSearch(t, nullptr), 0);
  EXPECT_EQ(Yrbtree_size(t), 26);
  testing::internal::CaptureStderr();
  // A null caller position is reported and deletes nothing.
  EXPECT_EQ(Yrbtree_deleteCurrentEnumerateRE(t, nullptr, nullptr), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Null iteration pointer.\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Pools, RbtreeQueries, ::testing::Bool(), poolsName);

/* ---------------- whole-tree operations ---------------- */

using RbtreeWhole = PoolsParam;

TEST_P(RbtreeWhole, CopyKeepsItemsAndCanReverseTheOrder) {
  int v[] = {3, 1, 2};
  Yrbtree *t = Yrbtree_init(intCompare);
  Yrbtree_unique(t, 1);
  for (int &x : v)
    Yrbtree_insert(t, &x);
  // A null comparison keeps the source's order. The copy holds the same pointers but does not keep
  // the unique setting.
  Yrbtree *same = Yrbtree_copy(t, nullptr);
  EXPECT_EQ(items(same), items(t));
  int again = 2;
  EXPECT_EQ(Yrbtree_insert(same, &again), 1) << "the copy is not unique";
  EXPECT_EQ(Yrbtree_insert(t, &again), 0);

  // A copy under the reversed comparison holds the items descending while the source stays
  // ascending.
  Yrbtree *rev = Yrbtree_copy(t, intCompareReversed);
  EXPECT_EQ(values(rev), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(values(t), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(rbcheck::check(rev), "");
  Yrbtree_free(same, nullptr);
  Yrbtree_free(rev, nullptr);
  Yrbtree_free(t, nullptr);
}

TEST_P(RbtreeWhole, ResortUnderANewOrderPassesRefusedItemsToTheCallback) {
  char b[] = "b", B[] = "B", a[] = "a";
  Yrbtree *t = Yrbtree_init(strCompare);
  Yrbtree_unique(t, 1);
  for (char *s : {b, B, a})
    Yrbtree_insert(t, s);
  // Starts a walk so the test can see resort reset it.
  Yrbtree_enumerate(t, 1);
  // Under strcmp the order is B, a, b. Under the case-insensitive order B and b are equal, so the
  // unique tree keeps B and b goes to the callback.
  Yrbtree_resort(t, strCaseCompare, recordFree);
  EXPECT_EQ(freed, (std::vector<void *>{b}));
  EXPECT_EQ(items(t), (std::vector<void *>{a, B}));
  EXPECT_EQ(Yrbtree_get_compare_func(t, nullptr), strCaseCompare);
  EXPECT_EQ(t->enumPos, nullptr) << "walks start again";
  EXPECT_EQ(t->unique, 1);
  EXPECT_EQ(rbcheck::check(t), "");

  // Without a new comparison the tree is rebuilt in the same order.
  std::vector<int> w(200);
  Yrbtree *u = Yrbtree_init(intCompare);
  for (int i = 0; i < 200; i++) {
    // Since 37 and 101 share no factor, i from 0 to 100 gives every value 0 to 100 once. From i =
    // 101 on the values repeat (101 gives 0 again), so equal items are present.
    w[i] = (i * 37) % 101;
    Yrbtree_insert(u, &w[i]);
  }
  std::vector<void *> before = items(u);
  Yrbtree_resort(u, nullptr, nullptr);
  // A null comparison rebuilds with the same order of items, equal ones included, and keeps the
  // old comparison.
  EXPECT_EQ(items(u), before);
  EXPECT_EQ(rbcheck::check(u), "");
  EXPECT_EQ(Yrbtree_get_compare_func(u, nullptr), intCompare);
  Yrbtree_free(u, nullptr);
  Yrbtree_free(t, nullptr);
}

TEST_P(RbtreeWhole, IntersectionOfTwoSets) {
  int a[] = {1, 2, 3, 4}, b[] = {2, 4, 6};
  Yrbtree *ta = Yrbtree_init(intCompare), *tb = Yrbtree_init(intCompare);
  for (int &x : a)
    Yrbtree_insert(ta, &x);
  for (int &x : b)
    Yrbtree_insert(tb, &x);
  // The result holds tb's pointers for the shared values 2 and 4.
  Yrbtree *both = Yrbtree_intersect(ta, tb);
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(items(both), (std::vector<void *>{&b[0], &b[1]})) << "items of the smaller tree";
  Yrbtree_free(both, nullptr);

  Yrbtree *rev = Yrbtree_init(intCompareReversed);
  testing::internal::CaptureStderr();
  // Trees with different comparisons are refused with a message and a null result.
  EXPECT_EQ(Yrbtree_intersect(ta, rev), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("trees do not have same comparison function\n"),
            std::string::npos);
  // Trees with the same comparison but different client data are refused too.
  Yrbtree_set_clientData(tb, &a[0]);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Yrbtree_intersect(ta, tb), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("trees do not have same clientData\n"), std::string::npos);
  Yrbtree_free(rev, nullptr);
  Yrbtree_free(ta, nullptr);
  Yrbtree_free(tb, nullptr);

  // Random sets against the standard algorithm.
  std::mt19937 rng(7);
  // The fixed seed above makes these rounds repeatable.
  for (int round = 0; round < 20; round++) {
    std::vector<int> x, y;
    std::set<int> sx, sy;
    // Targets of 0 to 59 distinct values drawn from 0 to 99, so empty trees are covered. The sets
    // come out sorted and free of duplicates, as set_intersection needs.
    int nx = rng() % 60, ny = rng() % 60;
    while ((int)sx.size() < nx)
      sx.insert(rng() % 100);
    while ((int)sy.size() < ny)
      sy.insert(rng() % 100);
    x.assign(sx.begin(), sx.end());
    y.assign(sy.begin(), sy.end());
    Yrbtree *tx = Yrbtree_init(intCompare), *ty = Yrbtree_init(intCompare);
    for (int &e : x)
      Yrbtree_insert(tx, &e);
    for (int &e : y)
      Yrbtree_insert(ty, &e);
    std::vector<int> expected;
    std::set_intersection(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(expected));
    Yrbtree *r = Yrbtree_intersect(tx, ty);
    EXPECT_EQ(values(r), expected) << "round " << round;
    Yrbtree_free(r, nullptr);
    Yrbtree_free(tx, nullptr);
    Yrbtree_free(ty, nullptr);
  }
}

TEST_P(RbtreeWhole, VerifyAndDump) {
  int v[] = {1, 2, 3};
  Yrbtree *t = Yrbtree_init(intCompare);
  for (int &x : v)
    Yrbtree_insert(t, &x);
  testing::internal::CaptureStderr();
  // A sound tree verifies as 1 with no output.
  EXPECT_EQ(Yrbtree_verify(t), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  // The dump lists the right subtree first and indents deeper nodes further, showing each node as
  // the printer's text followed by its colour.
  Yrbtree_dump(t, f, [](FILE *s, const void *item) { fprintf(s, "%d", *static_cast<const int *>(item)); });
  fclose(f);
  // Root 2 is at five spaces and black; its children 3 and 1 are at nine spaces and red.
  EXPECT_EQ(std::string(buf, len), "         3:red\n     2:black\n         1:red\n");
  free(buf);

  testing::internal::CaptureStderr();
  // Without a stream the dump goes to standard error, and without a printer each item shows as
  // "data:" and its address in hex.
  Yrbtree_dump(t, nullptr, nullptr);
  std::string out = testing::internal::GetCapturedStderr();
  char line[64];
  snprintf(line, sizeof line, "     data:%lx:black\n", (unsigned long)reinterpret_cast<uintptr_t>(&v[1]));
  EXPECT_NE(out.find(line), std::string::npos) << out;

  // A size that disagrees with the nodes makes verify return 0 with a corruption message. The size
  // is restored before freeing.
  t->size = 4;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Yrbtree_verify(t), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Bogus rbTree. Data structure is corrupt\n"),
            std::string::npos);
  t->size = 3;
  Yrbtree_free(t, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Pools, RbtreeWhole, ::testing::Bool(), poolsName);

} // namespace
