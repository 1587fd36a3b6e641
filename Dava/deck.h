// Ydeck: a double-ended list of caller-owned item pointers, pictured as a
// deck of cards. Items go on the top (push) or under the bottom (enqueue)
// and come off the top (pop) or the bottom (dequeue), so one type serves as
// stack and as queue. Cards come from a block pool owned by the deck.
#pragma once

extern "C" {

typedef struct Ycard {
  void *item;
  struct Ycard *up;   // towards the top
  struct Ycard *down; // towards the bottom
} Ycard;

typedef struct Ydeck {
  int size;
  int poolId;    // block pool of the cards; 0 or below: general allocator
  int releasing; // set by Ydeck_free so that emptying makes no new pool
  Ycard *top;
  Ycard *bottom;
  Ycard *cursor; // card reached by the last walk or removal
} Ydeck;

typedef void (*YdeckFreeFunc)(void *item);
typedef void (*YdeckPrintFunc)(void *item);

Ydeck *Ydeck_init(void);
void Ydeck_push(Ydeck *deck, void *item);
void Ydeck_enqueue(Ydeck *deck, void *item);
void *Ydeck_pop(Ydeck *deck);
void *Ydeck_dequeue(Ydeck *deck);
void Ydeck_reverse(Ydeck *deck);
int Ydeck_notEmpty(Ydeck *deck);
void Ydeck_empty(Ydeck *deck, YdeckFreeFunc freeFunc);
void Ydeck_free(Ydeck *deck, YdeckFreeFunc freeFunc);
void Ydeck_dump(Ydeck *deck, YdeckPrintFunc printFunc);
Ycard *Ydeck_sentinel(void);
int Ydeck_verify(Ydeck *deck);

} // extern "C"
