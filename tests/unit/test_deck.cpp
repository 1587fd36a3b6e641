// Deck: stack and queue orders, reversal, emptying with and without block
// pools, the dump layout and the consistency check.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "Dava/deck.h"
#include "Dava/fixmem.h"
#include "Dava/message.h"

namespace {

// num and val carry small integers through the deck's void pointers and back, so cards can be
// plain numbers; val(nullptr) is 0, which the model test relies on when it compares an empty
// removal with 0.
void *num(intptr_t n) { return reinterpret_cast<void *>(n); }
intptr_t val(void *p) { return reinterpret_cast<intptr_t>(p); }

// The callbacks given to Ydeck_empty and Ydeck_free receive only the item, so the visit order is
// collected in this global; SetUp clears it for each test.
std::vector<intptr_t> seen;
void record(void *item) { seen.push_back(val(item)); }

// Every test runs with block pools on and with pools off.
class DeckTest : public ::testing::TestWithParam<bool> {
protected:
  // Pools are freed first so that a previous test's pools cannot leak into this one and only the
  // parameter decides whether they are on; the assertion then requires a positive poolId exactly
  // when pools are enabled.
  void SetUp() override {
    Ymalloc_blk_free();
    if (GetParam())
      Ymalloc_blk_enable(1);
    seen.clear();
    deck = Ydeck_init();
    ASSERT_EQ(deck->poolId > 0, GetParam());
  }
  void TearDown() override {
    // The null callback means the cards, which are plain numbers, are not visited when the deck is
    // freed.
    Ydeck_free(deck, nullptr);
    Ymalloc_blk_free();
  }
  Ydeck *deck = nullptr;
};

TEST_P(DeckTest, PushEnqueuePopDequeueOrders) {
  enum Add { PUSH, ENQUEUE };
  enum Take { POP, DEQUEUE };
  struct Case {
    const char *name;
    Add add;
    Take take;
    std::vector<intptr_t> out;
  };
  // Each row adds 1, 2, 3 and then removes three items. Pop takes from the top and push adds
  // there, while enqueue and dequeue both work at the bottom. So enqueue then dequeue behaves like
  // a stack (3 2 1), and mixing the two ends gives queue order (1 2 3).
  const Case cases[] = {
      {"stack", PUSH, POP, {3, 2, 1}},
      {"queue by enqueue and pop", ENQUEUE, POP, {1, 2, 3}},
      {"queue by push and dequeue", PUSH, DEQUEUE, {1, 2, 3}},
      {"enqueue and dequeue", ENQUEUE, DEQUEUE, {3, 2, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (intptr_t i = 1; i <= 3; i++)
      (c.add == PUSH ? Ydeck_push : Ydeck_enqueue)(deck, num(i));
    EXPECT_EQ(Ydeck_notEmpty(deck), 3);
    EXPECT_EQ(Ydeck_verify(deck), 1);
    std::vector<intptr_t> out;
    for (int i = 0; i < 3; i++)
      out.push_back(val((c.take == POP ? Ydeck_pop : Ydeck_dequeue)(deck)));
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(Ydeck_notEmpty(deck), 0);
    // An emptied deck points both ends at the shared sentinel, not at null.
    EXPECT_EQ(deck->top, Ydeck_sentinel());
    EXPECT_EQ(deck->bottom, Ydeck_sentinel());
  }
}

// Removing from an empty deck gives null and leaves size at 0. The single pushed card is both top
// and bottom, so dequeue takes it and the following pop finds the deck empty.
TEST_P(DeckTest, RemovingFromAnEmptyDeckGivesNullAndKeepsSizeZero) {
  EXPECT_EQ(Ydeck_pop(deck), nullptr);
  EXPECT_EQ(Ydeck_dequeue(deck), nullptr);
  EXPECT_EQ(deck->size, 0);
  Ydeck_push(deck, num(4));
  EXPECT_EQ(val(Ydeck_dequeue(deck)), 4);
  EXPECT_EQ(Ydeck_pop(deck), nullptr);
  EXPECT_EQ(deck->size, 0);
  EXPECT_EQ(Ydeck_verify(deck), 1);
}

TEST_P(DeckTest, MixedEndsAndReverse) {
  // bottom..top: 1 2 3 4 after enqueue 2, push 3, enqueue 1, push 4
  Ydeck_enqueue(deck, num(2));
  Ydeck_push(deck, num(3));
  Ydeck_enqueue(deck, num(1));
  Ydeck_push(deck, num(4));
  // Reversal turns top-to-bottom 4 3 2 1 into 1 2 3 4. So pop yields 1, dequeue yields 4 from the
  // bottom, and two more pops yield 2 and 3.
  Ydeck_reverse(deck);
  EXPECT_EQ(Ydeck_verify(deck), 1);
  EXPECT_EQ(val(Ydeck_pop(deck)), 1);
  EXPECT_EQ(val(Ydeck_dequeue(deck)), 4);
  EXPECT_EQ(val(Ydeck_pop(deck)), 2);
  EXPECT_EQ(val(Ydeck_pop(deck)), 3);

  // Pushing 1, 2, 3 leaves 3 on top; after reversal 1 is on top, so popping until empty gives 1 2
  // 3.
  for (intptr_t i = 1; i <= 3; i++)
    Ydeck_push(deck, num(i));
  Ydeck_reverse(deck);
  std::vector<intptr_t> out;
  while (Ydeck_notEmpty(deck))
    out.push_back(val(Ydeck_pop(deck)));
  EXPECT_EQ(out, (std::vector<intptr_t>{1, 2, 3}));
}

TEST_P(DeckTest, EmptyCallsBackTopFirstAndLeavesAUsableDeck) {
  for (intptr_t i = 1; i <= 5; i++)
    Ydeck_push(deck, num(i));
  Ydeck_empty(deck, record);
  // Emptying visits cards top first, which for pushes 1..5 is 5 down to 1, and the deck stays
  // valid for later adds at either end.
  EXPECT_EQ(seen, (std::vector<intptr_t>{5, 4, 3, 2, 1}));
  EXPECT_EQ(Ydeck_notEmpty(deck), 0);
  EXPECT_EQ(Ydeck_pop(deck), nullptr);
  EXPECT_EQ(Ydeck_verify(deck), 1);
  Ydeck_enqueue(deck, num(8));
  Ydeck_push(deck, num(9));
  EXPECT_EQ(val(Ydeck_dequeue(deck)), 8);
  EXPECT_EQ(val(Ydeck_dequeue(deck)), 9);
}

TEST_P(DeckTest, FreeCallsBackOncePerCard) {
  Ydeck *d = Ydeck_init();
  // Enqueueing adds at the bottom, so top to bottom reads 1..20, and the expected callback order
  // follows that sequence.
  for (intptr_t i = 1; i <= 20; i++)
    Ydeck_enqueue(d, num(i));
  Ydeck_free(d, record);
  ASSERT_EQ(seen.size(), 20u);
  for (int i = 0; i < 20; i++)
    EXPECT_EQ(seen[i], i + 1);
}

TEST_P(DeckTest, DumpListsBothDirections) {
  Ydeck_push(deck, num(5));
  Ydeck_push(deck, num(7));
  testing::internal::CaptureStderr();
  Ydeck_dump(deck, nullptr);
  // Without a printer each item is written as a number followed by a space. With a printer, the
  // printer writes all of each item's text and no separator is added. Both forms start with the
  // card count line.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "2 cards\nDeck top to bottom:7 5 \nDeck bottom to top:5 7 \n");
  // Dumping walks the deck with the cursor and leaves it at the sentinel.
  EXPECT_EQ(deck->cursor, Ydeck_sentinel());

  testing::internal::CaptureStderr();
  Ydeck_dump(deck, [](void *item) { fprintf(stderr, "<%ld>", (long)val(item)); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "2 cards\nDeck top to bottom:<7><5>\nDeck bottom to top:<5><7>\n");
}

TEST_P(DeckTest, VerifyIsSilentOnASoundDeckAndReportsBrokenLinks) {
  for (intptr_t i = 1; i <= 4; i++)
    Ydeck_push(deck, num(i));
  // The cursor is saved so the test can check that Ydeck_verify restores it after its own walk.
  Ycard *cursor = deck->cursor;
  int errors = Ymessage_get_errorcount();
  testing::internal::CaptureStderr();
  EXPECT_EQ(Ydeck_verify(deck), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(deck->cursor, cursor) << "the cursor is put back";

  // Each fault is undone before the next one is made, so each message comes from a single
  // inconsistency. The error counter must rise by at least the two reported faults.
  deck->size = 5;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Ydeck_verify(deck), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("deck size is inconsistent with card count\n"), std::string::npos) << err;
  deck->size = 4;

  Ycard *top = deck->top;
  // With four cards, top->down is a real card, so this makes the top's up link point somewhere
  // other than the sentinel.
  top->up = top->down; // the card above the top must be the sentinel
  testing::internal::CaptureStderr();
  EXPECT_EQ(Ydeck_verify(deck), 0);
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("card above top card is not sentinel\n"), std::string::npos) << err;
  top->up = Ydeck_sentinel();
  EXPECT_GE(Ymessage_get_errorcount(), errors + 2);
  EXPECT_EQ(Ydeck_verify(deck), 1);
}

TEST_P(DeckTest, LongRunAgainstAModel) {
  // The vector mirrors the deck, with push as insert at the front and enqueue as push_back. An
  // empty model predicts 0, which is val of the null returned by an empty removal.
  std::vector<intptr_t> model; // front is the top
  unsigned state = 12345;
  for (int step = 0; step < 4000; step++) {
    // The fixed seed makes this linear congruential step replay the same 4000 operations on every
    // run. Taking bits from 16 upward before the modulo picks one of the five operations.
    state = state * 1103515245u + 12345u;
    switch ((state >> 16) % 5) {
    case 0:
      Ydeck_push(deck, num(step));
      model.insert(model.begin(), step);
      break;
    case 1:
      Ydeck_enqueue(deck, num(step));
      model.push_back(step);
      break;
    case 2:
      ASSERT_EQ(val(Ydeck_pop(deck)), model.empty() ? 0 : model.front()) << "step " << step;
      if (!model.empty())
        model.erase(model.begin());
      break;
    case 3:
      ASSERT_EQ(val(Ydeck_dequeue(deck)), model.empty() ? 0 : model.back()) << "step " << step;
      if (!model.empty())
        model.pop_back();
      break;
    default:
      Ydeck_reverse(deck);
      std::reverse(model.begin(), model.end());
      break;
    }
    // Checking the size after every step stops the test at the first step where the deck and the
    // model disagree.
    ASSERT_EQ(Ydeck_notEmpty(deck), (int)model.size());
  }
  EXPECT_EQ(Ydeck_verify(deck), 1);
  seen.clear();
  // Emptying visits top first, the same order as the model's front-to-back order, so the two
  // sequences must match exactly.
  Ydeck_empty(deck, record);
  EXPECT_EQ(seen, model);
}

// The name generator gives the instances the suffixes On and Off, matching whether pools are
// enabled.
INSTANTIATE_TEST_SUITE_P(Pools, DeckTest, ::testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "On" : "Off"; });

} // namespace
