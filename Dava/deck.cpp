// Ydeck: double-ended list of caller-owned item pointers. Cards come from a
// block pool owned by the deck (or from the general allocator while pools
// are off); one sentinel card shared by all decks ends both sides.
#include "Dava/deck.h"

#include <stdio.h>

#include "Dava/fixmem.h"
#include "Dava/message.h"
#include "Dava/okmalloc.h"

namespace {

// Its links are written by removals and mean nothing.
Ycard sentinel = {nullptr, &sentinel, &sentinel};

// Every card block has this size; each pool is created for it, and verification requires each
// checked block to be at least this large.
constexpr int kCardSize = (int)sizeof(Ycard);

Ycard *newCard(Ydeck *deck, void *item) {
  auto *card = static_cast<Ycard *>(Ymalloc_blk(deck->poolId, kCardSize));
  card->item = item;
  // A new card is linked to the sentinel on both sides; push and enqueue relink only the side that
  // faces the rest of the deck.
  card->up = &sentinel;
  card->down = &sentinel;
  return card;
}

// Checks one card's block and its neighbours' during verification.
int checkCard(const Ycard *card) {
  int ok = 1;
  if (Ymalloc_checkDebug(card) < kCardSize) {
    Ymessage_print(YMSG_ERROR, "Ydeck_verify", "deck has card with corrupt memory\n");
    ok = 0;
  }
  // Neighbours equal to the sentinel are skipped because it is a static card, not a pool block.
  if (card->up != &sentinel && Ymalloc_checkDebug(card->up) < kCardSize) {
    Ymessage_print(YMSG_ERROR, "Ydeck_verify", "card up is currupt\n");
    ok = 0;
  }
  if (card->down != &sentinel && Ymalloc_checkDebug(card->down) < kCardSize) {
    Ymessage_print(YMSG_ERROR, "Ydeck_verify", "card down is currupt\n");
    ok = 0;
  }
  return ok;
}

} // namespace

extern "C" {

Ycard *Ydeck_sentinel(void) { return &sentinel; }

Ydeck *Ydeck_init(void) {
  auto *deck = static_cast<Ydeck *>(Ymalloc_malloc((int)sizeof(Ydeck)));
  deck->size = 0;
  // Each deck gets its own pool of card-sized blocks; all three pointers at the sentinel are what
  // an empty deck looks like.
  deck->poolId = Ymalloc_blk_init(0, kCardSize);
  deck->releasing = 0;
  deck->top = deck->bottom = deck->cursor = &sentinel;
  return deck;
}

void Ydeck_push(Ydeck *deck, void *item) {
  if (deck == nullptr)
    return;
  Ycard *card = newCard(deck, item);
  // The card becomes both top and bottom, keeping sentinel links on both of its sides.
  if (deck->size <= 0) {
    deck->top = deck->bottom = card;
  } else {
    card->down = deck->top;
    deck->top->up = card;
    deck->top = card;
  }
  deck->size++;
}

void Ydeck_enqueue(Ydeck *deck, void *item) {
  if (deck == nullptr)
    return;
  Ycard *card = newCard(deck, item);
  if (deck->size <= 0) {
    deck->top = deck->bottom = card;
  } else {
    card->up = deck->bottom;
    deck->bottom->down = card;
    deck->bottom = card;
  }
  deck->size++;
}

void *Ydeck_pop(Ydeck *deck) {
  if (deck == nullptr || deck->size <= 0)
    return nullptr;
  Ycard *card = deck->top;
  deck->top = card->down;
  // When the last card leaves, top is the sentinel and this write lands on the sentinel itself;
  // bottom is then reset too.
  deck->top->up = &sentinel;
  if (deck->top == &sentinel)
    deck->bottom = &sentinel;
  // Every pop moves the cursor to the new top, the sentinel when the deck is empty.
  deck->cursor = deck->top;
  void *item = card->item;
  Yfree_blk(deck->poolId, card);
  deck->size--;
  return item;
}

void *Ydeck_dequeue(Ydeck *deck) {
  if (deck == nullptr || deck->size <= 0)
    return nullptr;
  Ycard *card = deck->bottom;
  deck->bottom = card->up;
  deck->bottom->down = &sentinel;
  if (deck->bottom == &sentinel)
    deck->top = &sentinel;
  deck->cursor = deck->bottom;
  void *item = card->item;
  Yfree_blk(deck->poolId, card);
  deck->size--;
  return item;
}

// Swaps up and down on every card, then swaps top and bottom; each end card's outward link already
// points at the sentinel, so both ends stay closed. The cursor is not touched.
void Ydeck_reverse(Ydeck *deck) {
  if (deck == nullptr)
    return;
  for (Ycard *card = deck->top; card != &sentinel;) {
    Ycard *below = card->down;
    card->down = card->up;
    card->up = below;
    card = below;
  }
  Ycard *top = deck->top;
  deck->top = deck->bottom;
  deck->bottom = top;
}

// Returns the card count, so it can also serve as a size; a null deck gives 0.
int Ydeck_notEmpty(Ydeck *deck) { return deck == nullptr ? 0 : deck->size; }

void Ydeck_empty(Ydeck *deck, YdeckFreeFunc freeFunc) {
  if (deck == nullptr)
    return;
  // A positive poolId releases all cards at once by ending the pool; otherwise each card is
  // popped, which frees it on its own and hands its item to freeFunc.
  if (deck->poolId > 0) {
    // The pool goes as a whole: visit the items only for the callback.
    if (freeFunc != nullptr)
      for (Ycard *card = deck->top; card != &sentinel; card = card->down)
        freeFunc(card->item);
    // Inside Ydeck_free (releasing set) the pool is left for Ydeck_free to end; otherwise a fresh
    // pool replaces the old one so the deck stays usable.
    if (!deck->releasing) {
      deck->top = deck->bottom = deck->cursor = &sentinel;
      deck->size = 0;
      Yfree_blk_fin(deck->poolId);
      deck->poolId = Ymalloc_blk_init(0, kCardSize);
    }
    return;
  }
  while (deck->size > 0) {
    void *item = Ydeck_pop(deck);
    if (freeFunc != nullptr)
      freeFunc(item);
  }
}

void Ydeck_free(Ydeck *deck, YdeckFreeFunc freeFunc) {
  if (deck == nullptr)
    return;
  deck->releasing = 1;
  Ydeck_empty(deck, freeFunc);
  Yfree_blk_fin(deck->poolId);
  Ymalloc_free(deck);
}

void Ydeck_dump(Ydeck *deck, YdeckPrintFunc printFunc) {
  if (deck == nullptr)
    return;
  fprintf(stderr, "%d cards\n", deck->size);
  fprintf(stderr, "Deck top to bottom:");
  // The walks use deck->cursor, so after a dump the cursor is left at the sentinel.
  for (deck->cursor = deck->top; deck->cursor != &sentinel; deck->cursor = deck->cursor->down) {
    if (printFunc != nullptr)
      printFunc(deck->cursor->item);
    else
      fprintf(stderr, "%ld ", (long)deck->cursor->item);
  }
  fprintf(stderr, "\n");
  fprintf(stderr, "Deck bottom to top:");
  for (deck->cursor = deck->bottom; deck->cursor != &sentinel; deck->cursor = deck->cursor->up) {
    if (printFunc != nullptr)
      printFunc(deck->cursor->item);
    else
      fprintf(stderr, "%ld ", (long)deck->cursor->item);
  }
  fprintf(stderr, "\n");
}

int Ydeck_verify(Ydeck *deck) {
  if (deck == nullptr)
    return 0;
  // The cursor is saved here and restored at the end because both walks reuse it.
  Ycard *cursor = deck->cursor;
  int ok = 1;
  if (Ymalloc_checkDebug(deck) < (int)sizeof(Ydeck)) {
    Ymessage_print(YMSG_ERROR, "Ydeck_verify", "deck memory is corrupt\n");
    ok = 0;
  }
  // Counts stop after size + 1 cards so that a cycle cannot hang the check.
  int down = 0;
  for (deck->cursor = deck->top; deck->cursor != &sentinel && down <= deck->size;
       deck->cursor = deck->cursor->down, down++)
    ok &= checkCard(deck->cursor);
  int up = 0;
  for (deck->cursor = deck->bottom; deck->cursor != &sentinel && up <= deck->size;
       deck->cursor = deck->cursor->up, up++)
    ok &= checkCard(deck->cursor);
  // Both walks must count exactly size cards; a broken up or down link makes the counts differ.
  if (down != up || down != deck->size) {
    Ymessage_print(YMSG_ERROR, "Ydeck_verify", "deck size is inconsistent with card count\n");
    ok = 0;
  }
  if (deck->size > 0) {
    if (deck->top->up != &sentinel) {
      Ymessage_print(YMSG_ERROR, "Ydeck_verify", "card above top card is not sentinel\n");
      ok = 0;
    }
    if (deck->bottom->down != &sentinel) {
      Ymessage_print(YMSG_ERROR, "Ydeck_verify", "card below bottom card is not sentinel\n");
      ok = 0;
    }
  }
  deck->cursor = cursor;
  return ok;
}

} // extern "C"
