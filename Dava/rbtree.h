// Yrbtree: an ordered container of caller-owned item pointers, kept as a
// red-black tree in the order of a caller-supplied comparison. Equal items
// may be stored more than once (in insertion order) unless the tree is made
// unique. Nodes come from a block pool made for each tree. The tree also
// carries the positions of the last search, of an enumeration and of an
// interval walk, with stacks to save them around nested walks.
#pragma once

#include <stdio.h>

#include "Dava/deck.h"

// Kinds of Yrbtree_search_closest; other values behave as YRBTREE_CLOSEST_ANY.
#define YRBTREE_CLOSEST_ANY 0
#define YRBTREE_CLOSEST_BELOW 1
#define YRBTREE_CLOSEST_ABOVE 2
#define YRBTREE_CLOSEST_NEAREST 3
#define YRBTREE_CLOSEST_SAME 4

// Casts any comparison to the stored type (through the generic function
// pointer type, which the compiler accepts without a warning).
#define YRBTREE_COMPARE(f) ((YrbtreeCompareFunc)(void (*)(void))(f))

// Node colours.
#define YRBTREE_BLACK 0
#define YRBTREE_RED 1

extern "C" {

// compare(a, b) < 0, == 0, > 0 when a orders before, with or after b. A tree
// whose client-data flag is set calls it with the client data as a third
// argument, as a YrbtreeCompareDataFunc; such a function is handed to
// Yrbtree_set_compare_func cast to YrbtreeCompareFunc with YRBTREE_COMPARE.
typedef int (*YrbtreeCompareFunc)(const void *a, const void *b);
typedef int (*YrbtreeCompareDataFunc)(const void *a, const void *b, void *clientData);
typedef void (*YrbtreeFreeFunc)(void *item);
typedef void (*YrbtreeFreeDataFunc)(void *item, void *data);
typedef double (*YrbtreeDistFunc)(const void *a, const void *b, void *data);
typedef void (*YrbtreePrintFunc)(FILE *stream, const void *item);

typedef struct YrbtreeNode {
  struct YrbtreeNode *left;
  struct YrbtreeNode *right;
  struct YrbtreeNode *parent;
  void *item;
  int colour; // YRBTREE_BLACK or YRBTREE_RED
} YrbtreeNode;

typedef struct Yrbtree {
  YrbtreeNode *root;           // the sentinel when empty
  YrbtreeCompareFunc compare;
  int size;
  int poolId;                  // node pool; negative: general allocator
  short unique;                // refuse items equal to a stored one
  short clientDataFlag;        // pass clientData to the comparison
  YrbtreeNode *intervalPos;    // position of the interval walk
  YrbtreeNode *searchPos;      // node of the last search
  YrbtreeNode *enumPos;        // position of Yrbtree_enumerate / Yrbtree_revlist
  Ydeck *enumStack;            // saved enumeration positions, or null
  Ydeck *intervalStack;        // saved interval positions, or null
  void *clientData;
} Yrbtree;

// Creation and settings.
Yrbtree *Yrbtree_init(YrbtreeCompareFunc compare);
Yrbtree *Yrbtree_init_with_clientData(YrbtreeCompareDataFunc compare, void *clientData);
Yrbtree *_Yrbtree_init(YrbtreeCompareFunc compare, int poolId);
YrbtreeCompareFunc Yrbtree_get_compare_func(Yrbtree *tree, int *flag);
int Yrbtree_set_compare_func(Yrbtree *tree, YrbtreeCompareFunc compare, void *clientData);
void *Yrbtree_get_clientData(Yrbtree *tree);
void *Yrbtree_set_clientData(Yrbtree *tree, void *clientData);
int Yrbtree_poolid(Yrbtree *tree);
void Yrbtree_unique(Yrbtree *tree, int flag);

// The shared sentinel (end of every walk) and the before-first marker.
YrbtreeNode *Yrbtree_sentinel(void);
YrbtreeNode *Yrbtree_before_first(void);

// Insertion, search, deletion, enumeration, size and release.
int Yrbtree_insert(Yrbtree *tree, void *item);
int Yrbtree_insertIfUnique(Yrbtree *tree, void *item);
void *Yrbtree_search(Yrbtree *tree, const void *key);
void *Yrbtree_min(Yrbtree *tree);
void *Yrbtree_max(Yrbtree *tree);
int Yrbtree_delete(Yrbtree *tree, const void *key, YrbtreeFreeFunc freeFunc);
int Yrbtree_deleteItem(Yrbtree *tree, const void *item, YrbtreeFreeFunc freeFunc);
void *Yrbtree_enumerate(Yrbtree *tree, int start);
int Yrbtree_size(Yrbtree *tree);
void Yrbtree_empty(Yrbtree *tree, YrbtreeFreeFunc freeFunc);
void Yrbtree_emptyClientData(Yrbtree *tree, YrbtreeFreeDataFunc freeFunc, void *data);
void Yrbtree_free(Yrbtree *tree, YrbtreeFreeFunc freeFunc);
void Yrbtree_freeClientData(Yrbtree *tree, YrbtreeFreeDataFunc freeFunc, void *data);

// Ordered queries, walks, saved positions and deletion at a position.
void *Yrbtree_search_closest(Yrbtree *tree, const void *key, int kind);
void *Yrbtree_search_closest_dist(Yrbtree *tree, const void *key, YrbtreeDistFunc dist, void *data);
void *Yrbtree_suc(Yrbtree *tree, const void *key);
void *Yrbtree_pred(Yrbtree *tree, const void *key);
void *Yrbtree_search_suc(Yrbtree *tree);
void *Yrbtree_search_pred(Yrbtree *tree);
void *Yrbtree_interval(Yrbtree *tree, const void *lo, const void *hi, int start);
void *Yrbtree_interval_suc(Yrbtree *tree);
void *Yrbtree_interval_pred(Yrbtree *tree);
int Yrbtree_interval_size(Yrbtree *tree, const void *lo, const void *hi);
void Yrbtree_interval_free(Yrbtree *tree, const void *lo, const void *hi, YrbtreeFreeFunc freeFunc);
void *Yrbtree_revlist(Yrbtree *tree, int start);
void *Yrbtree_enumerateRE(Yrbtree *tree, YrbtreeNode **position);
void Yrbtree_enumeratePush(Yrbtree *tree);
void Yrbtree_enumeratePop(Yrbtree *tree);
void Yrbtree_intervalPush(Yrbtree *tree);
void Yrbtree_intervalPop(Yrbtree *tree);
int Yrbtree_deleteCurrentEnumerate(Yrbtree *tree, YrbtreeFreeFunc freeFunc);
int Yrbtree_deleteCurrentEnumerateRE(Yrbtree *tree, YrbtreeNode **position, YrbtreeFreeFunc freeFunc);
int Yrbtree_deleteCurrentInterval(Yrbtree *tree, YrbtreeFreeFunc freeFunc);
int Yrbtree_deleteCurrentSearch(Yrbtree *tree, YrbtreeFreeFunc freeFunc);

// Whole-tree operations.
Yrbtree *Yrbtree_copy(Yrbtree *tree, YrbtreeCompareFunc compare);
void Yrbtree_resort(Yrbtree *tree, YrbtreeCompareFunc compare, YrbtreeFreeFunc freeFunc);
Yrbtree *Yrbtree_intersect(Yrbtree *tree1, Yrbtree *tree2);
int Yrbtree_verify(Yrbtree *tree);
void Yrbtree_dump(Yrbtree *tree, FILE *file, YrbtreePrintFunc printFunc);

} // extern "C"
