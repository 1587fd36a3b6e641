// Randomized model test of the red-black tree: long random sequences of
// insertions, deletions by key, by item and at every kind of walk position,
// walks and ordered queries, checked after every step against a
// std::multiset of the same items (which also keeps equal items in insertion
// order) and against the red-black rules. Runs with block pools on and off.
// Set CORVANE_SEED to replay one seed; failing runs print their seed.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <deque>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Dava/fixmem.h"
#include "Dava/rbtree.h"
#include "tests/unit/test_rbtree_check.h"

namespace {

// Returns the plain difference of the two ints. Values here stay within a few thousand, so the
// sign alone gives the order the tree keys on.
int intCompare(const void *a, const void *b) {
  int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
  return x - y;
}
// Signed difference as a double. A negative result means the first item lies below the second.
double intDistance(const void *a, const void *b, void *) {
  return *static_cast<const int *>(a) - *static_cast<const int *>(b);
}

// Orders the model by the pointed-to value, so pointers to equal ints count as equivalent.
// std::multiset places a new equivalent element after the existing ones, so the tree must do the
// same for the in-order item lists to match.
struct ByValue {
  bool operator()(const int *a, const int *b) const { return *a < *b; }
};
using Model = std::multiset<int *, ByValue>;

// A global, because onRemove is passed as a plain function pointer with no context. Each operation
// clears it first and then compares it against the items it expects the tree to have released.
std::vector<void *> removed;
void onRemove(void *item) { removed.push_back(item); }

int val(void *p) { return *static_cast<int *>(p); }

class Runner {
public:
  // Each Runner owns one tree, one model and one RNG stream, so the same seed replays the same
  // sequence of operations.
  Runner(unsigned seed, int steps) : rng(seed), steps(steps) {}

  void run() {
    tree = Yrbtree_init(intCompare);
    // Ties the tree's pool id to block-pool installation: the id is positive exactly when
    // Ymalloc_blk_install reports 1.
    ASSERT_EQ(Yrbtree_poolid(tree) > 0, Ymalloc_blk_install() == 1);
    // Phases with different target sizes let the tree grow deep and shrink
    // to nothing again; the value range decides how many items are equal.
    static const int kRanges[] = {8, 60, 5000};
    // The range is chosen once per run. With 8 values nearly every insert duplicates; with 5000,
    // duplicates are rare.
    values = kRanges[pick(3)];
    size_t target = 0;
    for (step = 0; step < steps; step++) {
      // Every 400 steps a new target size is drawn. A target of 0 stops forcing inserts, so
      // deletions can drain the tree.
      if (step % 400 == 0) {
        static const size_t kTargets[] = {0, 30, 300, 1200};
        target = kTargets[pick(4)];
      }
      int op = pick(100);
      // Below the target, two steps in three are forced to insert. This lets the tree reach sizes
      // such as 1200, which the plain mix alone would rarely reach.
      if (model.size() < target && pick(3) != 0)
        op = 0;
      SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
      if (op < 30)
        insert(false);
      else if (op < 33)
        insert(true);
      else if (op < 43)
        deleteByKey();
      else if (op < 53)
        deleteByItem();
      else if (op < 58)
        enumerateWalk();
      else if (op < 63)
        callerHeldWalk();
      else if (op < 68)
        intervalWalk();
      else if (op < 72)
        searchAndDelete();
      else if (op < 75)
        backwardWalk();
      else if (op < 83)
        closest();
      else if (op < 87)
        neighbours();
      else if (op < 90)
        nestedWalks();
      else if (op < 92)
        intervalFree();
      else if (op < 94)
        copyAndResort();
      else if (op < 95)
        toggleUnique();
      else if (op < 96 && pick(4) == 0)
        emptyAll();
      else
        insert(false);
      // ASSERT macros inside helpers return only from the helper. The run therefore checks for
      // failures itself and stops before compare() or later steps pile up follow-on errors.
      if (testing::Test::HasFatalFailure() || testing::Test::HasNonfatalFailure())
        break;
      compare();
      if (testing::Test::HasFatalFailure() || testing::Test::HasNonfatalFailure())
        break;
    }
    Yrbtree_free(tree, nullptr);
  }

private:
  std::mt19937 rng;
  int steps;
  int step = 0;
  Yrbtree *tree = nullptr;
  Model model;
  std::deque<int> store; // stable addresses for items
  bool unique = false;
  int values = 60; // items take values 0 .. values - 1

  // The modulo of mt19937 output. Its bias is negligible for the small n used here.
  int pick(int n) { return (int)(rng() % (unsigned)n); }
  int *fresh(int value) {
    store.push_back(value);
    return &store.back();
  }
  // Keys range over -2 .. values+1, so searches and deletions also probe values below and above
  // everything stored.
  int *key() { return fresh(pick(values + 4) - 2); }

  std::vector<void *> modelItems() const { return std::vector<void *>(model.begin(), model.end()); }

  // Erasing by value from a multiset would drop every equal item. This instead scans the equal
  // range for the exact pointer the tree handed back.
  void eraseExact(void *item) {
    int *p = static_cast<int *>(item);
    auto range = model.equal_range(p);
    for (auto it = range.first; it != range.second; ++it)
      if (*it == p) {
        model.erase(it);
        return;
      }
    ADD_FAILURE() << "removed item " << item << " (value " << *p << ") is not in the model";
  }

  // Checks the red-black structure, the reported size and the exact pointer sequence against the
  // model, which pins down even the order among equal items.
  void compare() {
    std::vector<void *> got;
    std::string why = rbcheck::check(tree, &got);
    ASSERT_EQ(why, "") << "red-black rules broken";
    ASSERT_EQ(Yrbtree_size(tree), (int)model.size());
    ASSERT_EQ(got, modelItems()) << "items differ from the model";
  }

  // Size stays moderate so that full checks after every step stay cheap.
  void insert(bool ifUnique) {
    // Above 1500 items an insert turns into a deletion, which caps the tree's size.
    if (model.size() > 1500)
      return deleteByItem();
    int *item = fresh(pick(values));
    // An insert must be refused when uniqueness is on, either for the tree or for this call, and
    // an equal value is already stored. Stored items are otherwise always accepted.
    bool refuse = (unique || ifUnique) && model.count(item) > 0;
    int stored = ifUnique ? Yrbtree_insertIfUnique(tree, item) : Yrbtree_insert(tree, item);
    ASSERT_EQ(stored, refuse ? 0 : 1);
    if (!refuse)
      model.insert(item);
  }

  void deleteByKey() {
    int *k = key();
    removed.clear();
    // Deletes at most one item equal to the key. Which of several equal items goes is left to the
    // tree, and eraseExact follows whichever pointer was reported.
    int result = Yrbtree_delete(tree, k, onRemove);
    ASSERT_EQ(result, model.count(k) > 0 ? 1 : 0);
    ASSERT_EQ(removed.size(), (size_t)result);
    if (result) {
      ASSERT_EQ(val(removed[0]), *k);
      eraseExact(removed[0]);
    }
  }

  void deleteByItem() {
    removed.clear();
    if (model.empty() || pick(5) == 0) {
      // An equal value under a pointer that is not stored.
      int *foreign = key();
      // The fresh pointer was never inserted, so deleteItem must refuse it even when an equal
      // value is stored. It matches by identity, not by value.
      ASSERT_EQ(Yrbtree_deleteItem(tree, foreign, onRemove), 0);
      ASSERT_TRUE(removed.empty());
      return;
    }
    auto it = model.begin();
    // Picks a uniformly random stored item. Repeated values make deleteItem choose among equal
    // keys by pointer.
    std::advance(it, pick((int)model.size()));
    int *item = *it;
    ASSERT_EQ(Yrbtree_deleteItem(tree, item, onRemove), 1);
    ASSERT_EQ(removed, std::vector<void *>{item});
    model.erase(it);
  }

  // Ascending walk where some items are deleted at the walk's position;
  // every item must still be visited exactly once, in order.
  template <typename Next, typename DeleteHere> void walkDeleting(Next next, DeleteHere deleteHere, int percent) {
    std::vector<void *> expected = modelItems();
    std::vector<void *> visited;
    for (void *p = next(true); p != nullptr; p = next(false)) {
      visited.push_back(p);
      // Stops a walk that repeats or never ends. The final comparison then reports the mismatch
      // instead of looping forever.
      if (visited.size() > expected.size())
        break;
      if (pick(100) < percent) {
        removed.clear();
        // Deleting the current item must release exactly that item and leave the walk able to
        // continue with its successor.
        ASSERT_EQ(deleteHere(), 1);
        ASSERT_EQ(removed, std::vector<void *>{p});
        eraseExact(p);
      }
    }
    ASSERT_EQ(visited, expected);
  }

  void enumerateWalk() {
    int percent = pick(3) == 0 ? 0 : pick(40);
    walkDeleting([&](bool start) { return Yrbtree_enumerate(tree, start); },
                 [&] { return Yrbtree_deleteCurrentEnumerate(tree, onRemove); }, percent);
    // Once the walk has ended, continuing it must keep returning null rather than wrapping around
    // to the start.
    ASSERT_EQ(Yrbtree_enumerate(tree, 0), nullptr) << "the end repeats";
  }

  void callerHeldWalk() {
    YrbtreeNode *pos = nullptr;
    int percent = pick(40);
    walkDeleting(
        [&](bool start) {
          // A null position makes enumerateRE start from the smallest item. The position lives in
          // the caller, not in the tree.
          if (start)
            pos = nullptr;
          return Yrbtree_enumerateRE(tree, &pos);
        },
        [&] { return Yrbtree_deleteCurrentEnumerateRE(tree, &pos, onRemove); }, percent);
  }

  void intervalWalk() {
    int *lo = key(), *hi = key();
    // One time in four an inverted pair (lo > hi) is kept. The expected list is then empty, so the
    // interval must yield nothing.
    if (*lo > *hi && pick(4) != 0)
      std::swap(lo, hi);
    std::vector<void *> expected;
    for (int *p : model)
      if (*p >= *lo && *p <= *hi)
        expected.push_back(p);
    // The counted size must agree with the model before any item of the interval is deleted.
    ASSERT_EQ(Yrbtree_interval_size(tree, lo, hi), (int)expected.size());
    std::vector<void *> visited;
    int percent = pick(40);
    for (void *p = Yrbtree_interval(tree, lo, hi, 1); p != nullptr; p = Yrbtree_interval(tree, lo, hi, 0)) {
      visited.push_back(p);
      if (visited.size() > expected.size())
        break;
      if (pick(100) < percent) {
        removed.clear();
        ASSERT_EQ(Yrbtree_deleteCurrentInterval(tree, onRemove), 1);
        ASSERT_EQ(removed, std::vector<void *>{p});
        eraseExact(p);
      }
    }
    ASSERT_EQ(visited, expected);
  }

  void searchAndDelete() {
    int *k = key();
    void *found = Yrbtree_search(tree, k);
    ASSERT_EQ(found != nullptr, model.count(k) > 0);
    if (found == nullptr) {
      // After a failed search, the search position is the sentinel, and deleteCurrentSearch must
      // then delete nothing.
      ASSERT_EQ(tree->searchPos, Yrbtree_sentinel());
      ASSERT_EQ(Yrbtree_deleteCurrentSearch(tree, onRemove), 0);
      return;
    }
    ASSERT_EQ(val(found), *k);
    if (pick(2) == 0) {
      removed.clear();
      ASSERT_EQ(Yrbtree_deleteCurrentSearch(tree, onRemove), 1);
      ASSERT_EQ(removed, std::vector<void *>{found});
      eraseExact(found);
      // After deleting the found item, the search position no longer refers to it, so a second
      // delete is refused.
      ASSERT_EQ(Yrbtree_deleteCurrentSearch(tree, onRemove), 0);
    }
  }

  void backwardWalk() {
    // Reverse iteration of the multiset also reverses the insertion order among equal items, and
    // revlist must match that too.
    std::vector<void *> expected(model.rbegin(), model.rend());
    std::vector<void *> visited;
    for (void *p = Yrbtree_revlist(tree, 1); p != nullptr && visited.size() <= expected.size();
         p = Yrbtree_revlist(tree, 0))
      visited.push_back(p);
    ASSERT_EQ(visited, expected);
  }

  // Index of a stored pointer in the model order.
  long indexOf(void *p) const {
    std::vector<void *> all = modelItems();
    auto it = std::find(all.begin(), all.end(), p);
    return it == all.end() ? -1 : it - all.begin();
  }

  void closest() {
    int *k = key();
    // -1000 marks "no such item". Keys never go below -2, so the mark cannot collide with a real
    // value. Because the model is ascending, below ends as the last value ≤ k and above as the
    // first value ≥ k. For example, with {3,7} and k=5, below is 3 and above is 7.
    int below = -1000, above = -1000;
    for (int *p : model) {
      if (*p <= *k)
        below = *p;
      if (*p >= *k && above == -1000)
        above = *p;
    }
    auto value = [](void *p) { return p == nullptr ? -1000 : val(p); };
    EXPECT_EQ(value(Yrbtree_search_closest(tree, k, YRBTREE_CLOSEST_BELOW)), below);
    EXPECT_EQ(value(Yrbtree_search_closest(tree, k, YRBTREE_CLOSEST_ABOVE)), above);
    // The distance search is expected to give the same answer as CLOSEST_BELOW.
    EXPECT_EQ(value(Yrbtree_search_closest_dist(tree, k, intDistance, nullptr)), below);
    int nearest = value(Yrbtree_search_closest(tree, k, YRBTREE_CLOSEST_NEAREST));
    int any = value(Yrbtree_search_closest(tree, k, YRBTREE_CLOSEST_ANY));
    if (model.empty()) {
      EXPECT_EQ(nearest, -1000);
      EXPECT_EQ(any, -1000);
    } else {
      // 1 << 20 stands in for a missing side, so that side never wins the minimum. With {3,7} and
      // k=5, best is min(2,2)=2, and either neighbour passes.
      int best = std::min(below == -1000 ? 1 << 20 : *k - below, above == -1000 ? 1 << 20 : above - *k);
      EXPECT_EQ(std::abs(nearest - *k), best);
      EXPECT_TRUE(any == below || any == above) << any;
    }
    if (!model.empty()) {
      auto it = model.begin();
      std::advance(it, pick((int)model.size()));
      // Given a stored pointer, CLOSEST_SAME must return that very pointer, not merely an equal
      // one, and leave the search position on its node.
      EXPECT_EQ(Yrbtree_search_closest(tree, *it, YRBTREE_CLOSEST_SAME), *it);
      EXPECT_EQ(tree->searchPos->item, *it);
    }
  }

  // suc and pred step from the node the search descent finds.
  void neighbours() {
    int *k = key();
    void *found = Yrbtree_search(tree, k);
    std::vector<void *> all = modelItems();
    long at = found == nullptr ? -1 : indexOf(found);
    // Neighbours are taken from the model order around the found pointer. For example, with
    // [a,b,c] and b found at index 1, next is c and prev is a. If nothing is found, both are null.
    void *next = at < 0 || at + 1 >= (long)all.size() ? nullptr : all[at + 1];
    void *prev = at <= 0 ? nullptr : all[at - 1];
    EXPECT_EQ(Yrbtree_suc(tree, k), next);
    EXPECT_EQ(Yrbtree_pred(tree, k), prev);
    if (found != nullptr) {
      // The search is repeated so that search_suc starts from the found node.
      Yrbtree_search(tree, k);
      EXPECT_EQ(Yrbtree_search_suc(tree), next);
      if (next != nullptr) {
        // search_suc moved the search position onto next, so stepping back must return the found
        // item.
        EXPECT_EQ(Yrbtree_search_pred(tree), found);
      }
    }
  }

  void nestedWalks() {
    std::vector<void *> all = modelItems();
    if (all.empty())
      return;
    // stop lies in 0 .. size-1. The outer enumerate is left positioned on all[stop].
    size_t stop = (size_t)pick((int)all.size());
    void *p = Yrbtree_enumerate(tree, 1);
    for (size_t i = 0; i < stop; i++)
      p = Yrbtree_enumerate(tree, 0);
    ASSERT_EQ(p, all[stop]);
    // These bounds enclose every key, so the outer interval walk covers the whole tree. Its first
    // call returns all[0].
    int lo = -10, hi = 1 << 30;
    Yrbtree_interval(tree, &lo, &hi, 1);
    // Saves both walk positions, so the full inner walks can reuse the tree's built-in walk state.
    Yrbtree_enumeratePush(tree);
    Yrbtree_intervalPush(tree);
    std::vector<void *> inner;
    for (void *q = Yrbtree_enumerate(tree, 1); q != nullptr; q = Yrbtree_enumerate(tree, 0))
      inner.push_back(q);
    ASSERT_EQ(inner, all);
    while (Yrbtree_interval(tree, &lo, &hi, 0) != nullptr) {
    }
    Yrbtree_intervalPop(tree);
    Yrbtree_enumeratePop(tree);
    // After the pops, both outer walks resume where they stopped: the enumerate at all[stop+1],
    // and the interval at all[1], which follows the all[0] it returned earlier.
    EXPECT_EQ(Yrbtree_enumerate(tree, 0), stop + 1 < all.size() ? all[stop + 1] : nullptr);
    EXPECT_EQ(Yrbtree_interval(tree, &lo, &hi, 0), all.size() > 1 ? all[1] : nullptr);
  }

  void intervalFree() {
    int *lo = key();
    // hi is lo plus 0 to 7, so the interval freed is never inverted.
    int *hi = fresh(*lo + pick(8));
    std::vector<void *> expected;
    for (int *p : model)
      if (*p >= *lo && *p <= *hi)
        expected.push_back(p);
    removed.clear();
    Yrbtree_interval_free(tree, lo, hi, onRemove);
    // interval_free must release the items in ascending order, including equal items in insertion
    // order, because the model's order is used as the expected list.
    ASSERT_EQ(removed, expected);
    for (void *p : expected)
      eraseExact(p);
  }

  void copyAndResort() {
    Yrbtree *copy = Yrbtree_copy(tree, nullptr);
    std::vector<void *> got;
    ASSERT_EQ(rbcheck::check(copy, &got), "");
    EXPECT_EQ(got, modelItems());
    Yrbtree_free(copy, nullptr);
    removed.clear();
    // Resorting with a null argument must not drop any item. compare() afterwards checks that the
    // order is unchanged.
    Yrbtree_resort(tree, nullptr, onRemove);
    EXPECT_TRUE(removed.empty());
  }

  void toggleUnique() {
    // Only switch it on when the items are unique already, as the model assumes.
    if (!unique) {
      // This local set shadows the member values, the value range, for the rest of this block.
      std::set<int> values;
      for (int *p : model)
        values.insert(*p);
      if (values.size() != model.size())
        return;
    }
    unique = !unique;
    Yrbtree_unique(tree, unique);
  }

  void emptyAll() {
    removed.clear();
    Yrbtree_empty(tree, onRemove);
    std::vector<void *> all = modelItems();
    // Only the set of released items is checked, not the order in which empty releases them.
    std::sort(removed.begin(), removed.end());
    std::sort(all.begin(), all.end());
    ASSERT_EQ(removed, all);
    model.clear();
  }
};

class RbtreeModel : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    // Pools are cleared before every test and enabled only for the "On" instance, so each
    // parameter starts from the same allocator state.
    Ymalloc_blk_free();
    if (GetParam())
      Ymalloc_blk_enable(1);
  }
  void TearDown() override { Ymalloc_blk_free(); }
};

std::vector<unsigned> seeds() {
  if (const char *s = getenv("CORVANE_SEED"))
    return {(unsigned)strtoul(s, nullptr, 10)};
  // Four fixed seeds for repeatable coverage, plus one fresh random seed each run.
  return {1u, 2u, 3u, 20261216u, std::random_device{}()};
}

TEST_P(RbtreeModel, RandomOperationsMatchTheModel) {
  for (unsigned seed : seeds()) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " (replay with CORVANE_SEED=" + std::to_string(seed) + ")");
    Runner(seed, 6000).run();
    // Stops at the first failing seed so the printed seed is the one to replay.
    if (HasFailure()) {
      fprintf(stderr, "model test failed with seed %u, pools %s\n", seed, GetParam() ? "on" : "off");
      break;
    }
  }
}

// Large trees take a different descent (children fetched ahead of the
// comparison) than the small ones the random sequences reach: grow one past
// that size with many equal items, delete by key and by item, and compare the
// whole order with the model after each phase.
TEST_P(RbtreeModel, LargeTreeWithEqualItemsMatchesTheModel) {
  std::mt19937 rng(7);
  // 60000 items over 3000 values gives about 20 equal items per value.
  const int n = 60000;
  std::vector<int> values(n);
  Yrbtree *tree = Yrbtree_init(intCompare);
  Model model;
  for (int i = 0; i < n; i++) {
    values[i] = (int)(rng() % 3000);
    ASSERT_EQ(Yrbtree_insert(tree, &values[i]), 1);
    model.insert(&values[i]);
  }
  auto sameOrder = [&]() {
    std::vector<void *> items;
    std::string why = rbcheck::check(tree, &items);
    ASSERT_EQ(why, "");
    ASSERT_EQ(items, std::vector<void *>(model.begin(), model.end()));
  };
  sameOrder();
  // Checks search on the even values only, including any value the RNG never produced.
  for (int k = 0; k < 3000; k += 2) {
    int *found = static_cast<int *>(Yrbtree_search(tree, &k));
    ASSERT_EQ(found != nullptr, model.count(&k) > 0);
    if (found) {
      ASSERT_EQ(*found, k);
    }
  }
  // Delete by key (one equal item per call) for the even values.
  for (int k = 0; k < 3000; k += 2) {
    removed.clear();
    int result = Yrbtree_delete(tree, &k, onRemove);
    ASSERT_EQ(result, model.count(&k) > 0 ? 1 : 0);
    if (result) {
      auto range = model.equal_range(&k);
      // The pointer the tree released must be one of the model's items with that value. Only that
      // one is erased.
      auto it = std::find(range.first, range.second, static_cast<int *>(removed[0]));
      ASSERT_NE(it, range.second);
      model.erase(it);
    }
  }
  sameOrder();
  // Delete every third item by its own pointer.
  for (int i = 0; i < n; i += 3) {
    auto range = model.equal_range(&values[i]);
    auto it = std::find(range.first, range.second, &values[i]);
    removed.clear();
    // Items with even values may already have been deleted by key. For those, deleteItem must
    // return 0 and the model is left alone.
    ASSERT_EQ(Yrbtree_deleteItem(tree, &values[i], onRemove), it != range.second ? 1 : 0);
    if (it != range.second)
      model.erase(it);
  }
  sameOrder();
  ASSERT_EQ(Yrbtree_verify(tree), 1);
  Yrbtree_free(tree, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Pools, RbtreeModel, ::testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "On" : "Off"; });

} // namespace
