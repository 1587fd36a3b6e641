// Yrbtree: red-black tree of caller-owned item pointers in the order of a
// caller-supplied comparison. Every missing child points to one sentinel node
// shared by all trees, which also marks the end of every walk; a second shared
// node marks a walk that stands before the first item (left behind by the
// delete-at-position calls). Nodes come from the tree's block pool.
#include "Dava/rbtree.h"

#include <stdint.h>

#include "Dava/fixmem.h"
#include "Dava/message.h"
#include "Dava/okmalloc.h"

namespace {

// Black, so that every fix-up reads a missing child as black. Deletion writes its parent link and
// then clears it again.
YrbtreeNode sentinelNode = {nullptr, nullptr, nullptr, nullptr, YRBTREE_BLACK};
// Only its address matters: positions set to it mean "before the first item".
YrbtreeNode beforeFirstNode = {nullptr, nullptr, nullptr, nullptr, YRBTREE_BLACK};

YrbtreeNode *const NIL = &sentinelNode;
YrbtreeNode *const BEFORE = &beforeFirstNode;

constexpr int kNodeSize = (int)sizeof(YrbtreeNode);

// Address order, used when no comparison is given.
int defaultCompare(const void *a, const void *b) {
  // Compares as unsigned integers rather than subtracting, so that no difference can overflow int.
  uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// The comparison with or without the client data, taken from the tree once;
// the hot loops below are instantiated for both settings so that the flag is
// not tested per step.
template <bool WithData> struct Comparison {
  YrbtreeCompareFunc compare;
  void *clientData;
  explicit Comparison(const Yrbtree *t) : compare(t->compare), clientData(t->clientData) {}
  // With client data, the stored pointer is cast back to the three-argument type; this is only
  // right for trees whose comparison was stored that way by Yrbtree_init_with_clientData or
  // Yrbtree_set_compare_func.
  int operator()(const void *a, const void *b) const {
    if constexpr (WithData)
      return reinterpret_cast<YrbtreeCompareDataFunc>(reinterpret_cast<void (*)(void)>(compare))(a, b, clientData);
    else
      return compare(a, b);
  }
};

template <bool WithData> inline int cmpAs(const Yrbtree *t, const void *a, const void *b) {
  return Comparison<WithData>(t)(a, b);
}

inline int cmp(const Yrbtree *t, const void *a, const void *b) {
  // Tests the flag on each call; used where a loop is not hot enough for the templates below.
  return t->clientDataFlag ? cmpAs<true>(t, a, b) : cmpAs<false>(t, a, b);
}

// Since both nodes are shared, this restores them for every tree, not only the one being created.
void resetShared() {
  sentinelNode.left = sentinelNode.right = sentinelNode.parent = nullptr;
  sentinelNode.item = nullptr;
  sentinelNode.colour = YRBTREE_BLACK;
  beforeFirstNode.left = beforeFirstNode.right = beforeFirstNode.parent = nullptr;
  beforeFirstNode.item = nullptr;
  beforeFirstNode.colour = YRBTREE_BLACK;
}

// Empty subtree gives the sentinel; otherwise the node with the smallest item.
inline YrbtreeNode *leftmost(YrbtreeNode *x) {
  if (x == NIL)
    return NIL;
  while (x->left != NIL)
    x = x->left;
  return x;
}

inline YrbtreeNode *rightmost(YrbtreeNode *x) {
  if (x == NIL)
    return NIL;
  while (x->right != NIL)
    x = x->right;
  return x;
}

// Without a right subtree it climbs until it arrives from a left child; after the last item the
// climb passes the root, whose parent is the sentinel, so the sentinel is returned.
YrbtreeNode *successor(YrbtreeNode *x) {
  if (x == NIL)
    return NIL;
  if (x->right != NIL)
    return leftmost(x->right);
  YrbtreeNode *p = x->parent;
  while (p != NIL && x == p->right) {
    x = p;
    p = p->parent;
  }
  return p;
}

// Mirror of successor: returns the sentinel for the first item.
YrbtreeNode *predecessor(YrbtreeNode *x) {
  if (x == NIL)
    return NIL;
  if (x->left != NIL)
    return rightmost(x->left);
  YrbtreeNode *p = x->parent;
  while (p != NIL && x == p->left) {
    x = p;
    p = p->parent;
  }
  return p;
}

// Needs x->right to be a real node; y takes x's place and x becomes y's left child, with y's old
// left subtree moved under x, so the in-order sequence is unchanged.
void rotateLeft(Yrbtree *t, YrbtreeNode *x) {
  YrbtreeNode *y = x->right;
  x->right = y->left;
  if (y->left != NIL)
    y->left->parent = x;
  y->parent = x->parent;
  if (x->parent == NIL)
    t->root = y;
  else if (x == x->parent->left)
    x->parent->left = y;
  else
    x->parent->right = y;
  y->left = x;
  x->parent = y;
}

// Mirror of rotateLeft; needs x->left to be a real node.
void rotateRight(Yrbtree *t, YrbtreeNode *x) {
  YrbtreeNode *y = x->left;
  x->left = y->right;
  if (y->right != NIL)
    y->right->parent = x;
  y->parent = x->parent;
  if (x->parent == NIL)
    t->root = y;
  else if (x == x->parent->right)
    x->parent->right = y;
  else
    x->parent->left = y;
  y->right = x;
  x->parent = y;
}

// Child of x on the side chosen by goLeft, selected without a branch: the
// direction taken at each level of a descent is a coin toss for the branch
// predictor, and a wrong guess costs more than the select.
inline YrbtreeNode *child(const YrbtreeNode *x, bool goLeft) {
  uintptr_t l = reinterpret_cast<uintptr_t>(x->left), r = reinterpret_cast<uintptr_t>(x->right);
  // goLeft 1 gives an all-ones mask and selects left; goLeft 0 gives zero and selects right.
  uintptr_t mask = (uintptr_t)0 - (uintptr_t)goLeft;
  return reinterpret_cast<YrbtreeNode *>((l & mask) | (r & ~mask));
}

// In a tree too large for the caches, a descent fetches both children of a
// node while its item is being compared, so that the next level is on its way
// whichever side the comparison picks. In a small tree the nodes are cached
// and the fetches only cost time.
constexpr int kPrefetchMinSize = 1 << 14;

inline void prefetchChildren(const YrbtreeNode *x) {
  __builtin_prefetch(x->left);
  __builtin_prefetch(x->right);
}

// Finds the parent of a new item: negative goes left, positive right, equal
// right (after the equal items) or, in a unique tree, null for a refusal.
// *last receives the comparison with the parent.
template <bool WithData, bool Prefetch>
YrbtreeNode *descendForInsert(const Yrbtree *t, const void *item, int *last) {
  const Comparison<WithData> compare(t);
  const bool unique = t->unique != 0;
  YrbtreeNode *parent = NIL;
  YrbtreeNode *x = t->root;
  int c = 0;
  while (x != NIL) {
    parent = x;
    if constexpr (Prefetch)
      prefetchChildren(x);
    // The new item is the first argument here, whereas findNodeAs passes the stored item first, so
    // the comparison must give opposite signs when its arguments are swapped.
    c = compare(item, x->item);
    // Null signals a refusal, distinct from the sentinel returned for an empty tree.
    if (__builtin_expect(c == 0 && unique, 0))
      return nullptr;
    // Equal items go right, so a duplicate lands after the ones already stored and equal items
    // stay in insertion order.
    x = child(x, c < 0);
  }
  *last = c;
  return parent;
}

template <bool WithData> YrbtreeNode *descendForInsert(const Yrbtree *t, const void *item, int *last) {
  return t->size < kPrefetchMinSize ? descendForInsert<WithData, false>(t, item, last)
                                    : descendForInsert<WithData, true>(t, item, last);
}

int insertNode(Yrbtree *t, void *item, const char *routine) {
  // A null item would look the same as the null that search and the walks return for "no item".
  if (item == nullptr) {
    Ymessage_print(YMSG_ERROR, routine, "No data given\n");
    return 0;
  }
  // The last comparison of the descent is the one against the parent, so
  // its result decides the side without comparing again.
  YrbtreeNode *parent = NIL;
  int c = 0;
  if (t->clientDataFlag)
    parent = descendForInsert<true>(t, item, &c);
  else
    parent = descendForInsert<false>(t, item, &c);
  if (parent == nullptr)
    return 0;
  auto *z = static_cast<YrbtreeNode *>(Ymalloc_blk(t->poolId, kNodeSize));
  z->item = item;
  z->left = z->right = NIL;
  z->parent = parent;
  // An empty tree leaves c at 0, and the new node becomes the root.
  if (parent == NIL)
    t->root = z;
  else if (c < 0)
    parent->left = z;
  else
    parent->right = z;
  // A red node keeps every black height; only a red child of a red parent can now break the rules.
  z->colour = YRBTREE_RED;

  // The root's parent is the sentinel, which is always black, so the test of
  // the parent's colour also stops the climb at the root. After a rotation
  // the subtree's top is black and the fix-up is complete.
  for (YrbtreeNode *p = z->parent; p->colour == YRBTREE_RED; p = z->parent) {
    YrbtreeNode *g = p->parent;
    if (p == g->left) {
      YrbtreeNode *uncle = g->right;
      // Red uncle: recolour the parent, uncle and grandparent, then continue two levels up from
      // the grandparent.
      if (uncle->colour == YRBTREE_RED) {
        p->colour = uncle->colour = YRBTREE_BLACK;
        g->colour = YRBTREE_RED;
        z = g;
        continue;
      }
      // Inner child: a rotation at the parent turns this into the outer case; z is now the upper
      // node, so p is set to it before recolouring.
      if (z == p->right) {
        rotateLeft(t, p);
        p = z;
      }
      p->colour = YRBTREE_BLACK;
      g->colour = YRBTREE_RED;
      rotateRight(t, g);
    } else {
      YrbtreeNode *uncle = g->left;
      if (uncle->colour == YRBTREE_RED) {
        p->colour = uncle->colour = YRBTREE_BLACK;
        g->colour = YRBTREE_RED;
        z = g;
        continue;
      }
      if (z == p->left) {
        rotateRight(t, p);
        p = z;
      }
      p->colour = YRBTREE_BLACK;
      g->colour = YRBTREE_RED;
      rotateLeft(t, g);
    }
    break;
  }
  // Recolouring with a red uncle may have reddened the root; a black root keeps all black heights
  // equal.
  t->root->colour = YRBTREE_BLACK;
  t->size++;
  return 1;
}

// The descent shared by search, delete by key, suc and pred: compare(stored
// item, key); the first equal node met ends it.
template <bool WithData, bool Prefetch> YrbtreeNode *findNodeAs(const Yrbtree *t, const void *key) {
  const Comparison<WithData> compare(t);
  YrbtreeNode *x = t->root;
  while (x != NIL) {
    if constexpr (Prefetch)
      prefetchChildren(x);
    // With duplicates the first equal node on the path is returned, which need not be the first of
    // them in order.
    int c = compare(x->item, key);
    if (__builtin_expect(c == 0, 0))
      return x;
    // A stored item after the key (c > 0) sends the search left.
    x = child(x, c > 0);
  }
  return NIL;
}

YrbtreeNode *findNode(const Yrbtree *t, const void *key) {
  if (t->size < kPrefetchMinSize)
    return t->clientDataFlag ? findNodeAs<true, false>(t, key) : findNodeAs<false, false>(t, key);
  return t->clientDataFlag ? findNodeAs<true, true>(t, key) : findNodeAs<false, true>(t, key);
}

// x carries an extra black. It may be the sentinel, whose parent link deleteNode set just before
// the call, so x->parent is valid here.
void deleteFixup(Yrbtree *t, YrbtreeNode *x) {
  while (x != t->root && x->colour == YRBTREE_BLACK) {
    YrbtreeNode *p = x->parent;
    if (x == p->left) {
      YrbtreeNode *w = p->right;
      // Red sibling: a rotation at the parent gives x a black sibling, which the cases below
      // handle.
      if (w->colour == YRBTREE_RED) {
        w->colour = YRBTREE_BLACK;
        p->colour = YRBTREE_RED;
        rotateLeft(t, p);
        w = p->right;
      }
      // Both nephews black: redden the sibling and move the extra black up to the parent.
      if (w->left->colour == YRBTREE_BLACK && w->right->colour == YRBTREE_BLACK) {
        w->colour = YRBTREE_RED;
        x = p;
      } else {
        // Far nephew black: a rotation at the sibling makes the far nephew red.
        if (w->right->colour == YRBTREE_BLACK) {
          w->left->colour = YRBTREE_BLACK;
          w->colour = YRBTREE_RED;
          rotateRight(t, w);
          w = p->right;
        }
        // The final rotation absorbs the extra black; x = root ends the loop.
        w->colour = p->colour;
        p->colour = YRBTREE_BLACK;
        w->right->colour = YRBTREE_BLACK;
        rotateLeft(t, p);
        x = t->root;
      }
    } else {
      YrbtreeNode *w = p->left;
      if (w->colour == YRBTREE_RED) {
        w->colour = YRBTREE_BLACK;
        p->colour = YRBTREE_RED;
        rotateRight(t, p);
        w = p->left;
      }
      if (w->right->colour == YRBTREE_BLACK && w->left->colour == YRBTREE_BLACK) {
        w->colour = YRBTREE_RED;
        x = p;
      } else {
        if (w->left->colour == YRBTREE_BLACK) {
          w->right->colour = YRBTREE_BLACK;
          w->colour = YRBTREE_RED;
          rotateLeft(t, w);
          w = p->left;
        }
        w->colour = p->colour;
        p->colour = YRBTREE_BLACK;
        w->left->colour = YRBTREE_BLACK;
        rotateRight(t, p);
        x = t->root;
      }
    }
  }
  // Absorbs the extra black on a red node, and keeps the root black.
  x->colour = YRBTREE_BLACK;
}

// Removes z's item. When z has two children the node released is z's
// successor, whose item moves into z.
void deleteNode(Yrbtree *t, YrbtreeNode *z, YrbtreeFreeFunc freeFunc) {
  // Called with z's own item, before the successor's item is moved into z.
  if (freeFunc != nullptr)
    freeFunc(z->item);
  // y is z if z has at most one child, otherwise z's successor, which has no left child; either
  // way y has at most one child to splice up.
  YrbtreeNode *y = (z->left == NIL || z->right == NIL) ? z : leftmost(z->right);
  YrbtreeNode *x = y->left != NIL ? y->left : y->right;
  // Written even when x is the sentinel, so that deleteFixup can climb from it.
  x->parent = y->parent;
  if (y->parent == NIL)
    t->root = x;
  else if (y == y->parent->left)
    y->parent->left = x;
  else
    y->parent->right = x;
  // After this, the item that was in the released node y is held by z's node.
  if (y != z)
    z->item = y->item;
  // Removing a red node changes no black height.
  if (y->colour == YRBTREE_BLACK)
    deleteFixup(t, x);
  // The fix-up may leave a link in the shared sentinel; clear it again.
  NIL->parent = NIL->left = NIL->right = nullptr;
  Yfree_blk(t->poolId, y);
  t->size--;
}

// Position reached by the delete-at-position calls: the predecessor, or the
// before-first marker when the deleted node held the first item.
int deleteAtPosition(Yrbtree *t, YrbtreeNode **position, YrbtreeFreeFunc freeFunc) {
  YrbtreeNode *z = *position;
  if (z == nullptr || z == NIL || z == BEFORE)
    return 0;
  // The predecessor is found first and stays a live node whichever node is released, so stepping
  // forward from it yields the item that followed the deleted one.
  YrbtreeNode *p = predecessor(z);
  *position = p == NIL ? BEFORE : p;
  deleteNode(t, z, freeFunc);
  return 1;
}

// Post-order visit (left subtree, right subtree, node): the callback sees
// each item, and with release set each node goes back to the pool (or to
// the general allocator). The recursion depth is the tree's height.
void visitPostOrder(YrbtreeNode *x, YrbtreeFreeFunc freeFunc, YrbtreeFreeDataFunc freeDataFunc, void *data,
                    bool release, int poolId) {
  // For a red-black tree of n items the height is at most about 2·log2(n+1).
  if (x == NIL)
    return;
  visitPostOrder(x->left, freeFunc, freeDataFunc, data, release, poolId);
  visitPostOrder(x->right, freeFunc, freeDataFunc, data, release, poolId);
  // freeFunc wins over freeDataFunc when both are given.
  if (freeFunc != nullptr)
    freeFunc(x->item);
  else if (freeDataFunc != nullptr)
    freeDataFunc(x->item, data);
  // The node is released only after both subtrees, so no released node is read again.
  if (release)
    Yfree_blk(poolId, x);
}

// Common body of the empty and free calls. releaseNodes: give every node back
// one by one (the pool, if any, stays).
void clearTree(Yrbtree *t, YrbtreeFreeFunc freeFunc, YrbtreeFreeDataFunc freeDataFunc, void *data,
               int releaseNodes) {
  // With nothing to call and nothing to release, the walk is skipped entirely.
  if (freeFunc != nullptr || freeDataFunc != nullptr || releaseNodes)
    visitPostOrder(t->root, freeFunc, freeDataFunc, data, releaseNodes != 0, t->poolId);
  t->root = NIL;
  t->size = 0;
  Ydeck_free(t->enumStack, nullptr);
  Ydeck_free(t->intervalStack, nullptr);
  t->enumStack = t->intervalStack = nullptr;
}

void freeTree(Yrbtree *t, YrbtreeFreeFunc freeFunc, YrbtreeFreeDataFunc freeDataFunc, void *data) {
  // With a pool the nodes go with the pool as a whole.
  clearTree(t, freeFunc, freeDataFunc, data, t->poolId > 0 ? 0 : 1);
  Yfree_blk_fin(t->poolId);
  Ymalloc_free(t);
}

// First node whose item is not before lo, or the sentinel.
YrbtreeNode *firstNotBefore(const Yrbtree *t, const void *lo) {
  YrbtreeNode *last = NIL;
  for (YrbtreeNode *x = t->root; x != NIL;) {
    last = x;
    // Ties go left, so last is a neighbour of lo's place in the order. For items 10, 20, 30 with
    // root 20 and lo 25, the path ends at 30, which is returned; with lo 35 it ends at 30, and its
    // successor, the sentinel, is returned.
    x = cmp(t, lo, x->item) <= 0 ? x->left : x->right;
  }
  if (last == NIL)
    return NIL;
  return cmp(t, lo, last->item) > 0 ? successor(last) : last;
}

void pushPosition(Ydeck **stack, YrbtreeNode *position) {
  // Created on the first push only.
  if (*stack == nullptr)
    *stack = Ydeck_init();
  Ydeck_push(*stack, position);
}

void popPosition(Ydeck *stack, YrbtreeNode **position, const char *routine) {
  if (stack == nullptr) {
    Ymessage_print(YMSG_ERROR, routine, "There has been no push\n");
    return;
  }
  // Popping an empty stack also clears the position, so the walk that uses it returns null next
  // time.
  if (Ydeck_notEmpty(stack) <= 0) {
    Ymessage_print(YMSG_ERROR, routine, "Imbalance of push/pop\n");
    *position = nullptr;
    return;
  }
  *position = static_cast<YrbtreeNode *>(Ydeck_pop(stack));
}

inline void *itemOf(YrbtreeNode *x) { return x == NIL || x == nullptr ? nullptr : x->item; }

inline int absValue(int v) { return v < 0 ? -v : v; }

// Right subtree first, so the tree prints sideways: larger items above, each level indented 4 more
// columns.
void dumpNode(FILE *f, YrbtreeNode *x, int indent, YrbtreePrintFunc printFunc) {
  if (x == NIL)
    return;
  dumpNode(f, x->right, indent + 4, printFunc);
  fprintf(f, "%*s", indent, "");
  if (printFunc != nullptr)
    printFunc(f, x->item);
  else
    fprintf(f, "data:%0lx", (unsigned long)(uintptr_t)x->item);
  fputs(x->colour == YRBTREE_RED ? ":red\n" : ":black\n", f);
  dumpNode(f, x->left, indent + 4, printFunc);
}

} // namespace

extern "C" {

// Lets callers that hold their own positions recognise the end of a walk and the before-first
// marker.
YrbtreeNode *Yrbtree_sentinel(void) { return NIL; }
YrbtreeNode *Yrbtree_before_first(void) { return BEFORE; }

/* ---- creation and settings ---- */

Yrbtree *_Yrbtree_init(YrbtreeCompareFunc compare, int poolId) {
  // Resets the shared nodes on every creation.
  resetShared();
  auto *t = static_cast<Yrbtree *>(Ymalloc_malloc((int)sizeof(Yrbtree)));
  t->root = NIL;
  // A null comparison orders items by address.
  t->compare = compare != nullptr ? compare : defaultCompare;
  t->size = 0;
  t->poolId = poolId;
  t->unique = 0;
  t->clientDataFlag = 0;
  t->intervalPos = t->searchPos = t->enumPos = nullptr;
  t->enumStack = t->intervalStack = nullptr;
  t->clientData = nullptr;
  return t;
}

Yrbtree *Yrbtree_init(YrbtreeCompareFunc compare) {
  return _Yrbtree_init(compare, Ymalloc_blk_init(0, kNodeSize));
}

Yrbtree *Yrbtree_init_with_clientData(YrbtreeCompareDataFunc compare, void *clientData) {
  if (compare == nullptr) {
    Ymessage_print2(YMSG_ERROR, "Yrbtree_init_with_clientData",
                    "Routine may not be called without a comparison function.\n");
    return nullptr;
  }
  // The three-argument function is stored in the two-argument slot; the flag makes each comparison
  // cast it back.
  Yrbtree *t = Yrbtree_init(YRBTREE_COMPARE(compare));
  t->clientDataFlag = 1;
  t->clientData = clientData;
  return t;
}

YrbtreeCompareFunc Yrbtree_get_compare_func(Yrbtree *tree, int *flag) {
  if (tree == nullptr)
    return nullptr;
  if (flag != nullptr)
    *flag = tree->clientDataFlag;
  return tree->compare;
}

int Yrbtree_set_compare_func(Yrbtree *tree, YrbtreeCompareFunc compare, void *clientData) {
  if (tree == nullptr)
    return 0;
  tree->compare = compare != nullptr ? compare : defaultCompare;
  tree->clientData = clientData;
  // Null client data clears the flag, so the function is then called with two arguments; the new
  // flag is returned.
  tree->clientDataFlag = clientData != nullptr ? 1 : 0;
  return tree->clientDataFlag;
}

void *Yrbtree_get_clientData(Yrbtree *tree) { return tree == nullptr ? nullptr : tree->clientData; }

void *Yrbtree_set_clientData(Yrbtree *tree, void *clientData) {
  if (tree != nullptr)
    tree->clientData = clientData;
  return clientData;
}

int Yrbtree_poolid(Yrbtree *tree) { return tree == nullptr ? -1 : tree->poolId; }

void Yrbtree_unique(Yrbtree *tree, int flag) {
  if (tree != nullptr)
    tree->unique = (short)(flag != 0);
}

/* ---- insertion, search, deletion ---- */

int Yrbtree_insert(Yrbtree *tree, void *item) {
  if (tree == nullptr)
    return 0;
  return insertNode(tree, item, "Yrbtree_insert");
}

int Yrbtree_insertIfUnique(Yrbtree *tree, void *item) {
  if (tree == nullptr)
    return 0;
  // Uniqueness is forced only for this insert; the earlier setting is restored.
  short saved = tree->unique;
  tree->unique = 1;
  int stored = insertNode(tree, item, "Yrbtree_insertIfUnique");
  tree->unique = saved;
  return stored;
}

void *Yrbtree_search(Yrbtree *tree, const void *key) {
  if (tree == nullptr)
    return nullptr;
  // The search position is set even on a miss, to the sentinel, so Yrbtree_search_suc and _pred
  // then return null.
  tree->searchPos = findNode(tree, key);
  return itemOf(tree->searchPos);
}

void *Yrbtree_min(Yrbtree *tree) {
  if (tree == nullptr || tree->root == NIL)
    return nullptr;
  tree->searchPos = leftmost(tree->root);
  return tree->searchPos->item;
}

void *Yrbtree_max(Yrbtree *tree) {
  if (tree == nullptr || tree->root == NIL)
    return nullptr;
  tree->searchPos = rightmost(tree->root);
  return tree->searchPos->item;
}

// With duplicates, the node removed is whichever equal one the descent meets first.
int Yrbtree_delete(Yrbtree *tree, const void *key, YrbtreeFreeFunc freeFunc) {
  if (tree == nullptr)
    return 0;
  YrbtreeNode *z = findNode(tree, key);
  if (z == NIL)
    return 0;
  deleteNode(tree, z, freeFunc);
  return 1;
}

// Removes the node holding this exact pointer, not just an equal item.
int Yrbtree_deleteItem(Yrbtree *tree, const void *item, YrbtreeFreeFunc freeFunc) {
  if (tree == nullptr || tree->root == NIL)
    return 0;
  YrbtreeNode *last = NIL;
  for (YrbtreeNode *x = tree->root; x != NIL;) {
    last = x;
    // Ties go left, so the descent ends next to the start of the run of equal items; if last lies
    // before item, its successor begins the run. For A, B and C equal, deleting B checks A and
    // then B.
    x = cmp(tree, item, x->item) > 0 ? x->right : x->left;
  }
  YrbtreeNode *x = last;
  if (cmp(tree, item, x->item) > 0)
    x = successor(x);
  while (x != NIL && cmp(tree, item, x->item) == 0) {
    if (x->item == item) {
      deleteNode(tree, x, freeFunc);
      return 1;
    }
    x = successor(x);
  }
  return 0;
}

/* ---- enumeration, size, release ---- */

void *Yrbtree_enumerate(Yrbtree *tree, int start) {
  if (tree == nullptr)
    return nullptr;
  YrbtreeNode *next;
  // start, or a position left before the first item by a delete, restarts at the smallest item; a
  // walk never started stays null, and one past the end stays at the sentinel.
  if (start || tree->enumPos == BEFORE)
    next = leftmost(tree->root);
  else if (tree->enumPos == nullptr)
    return nullptr;
  else
    next = successor(tree->enumPos);
  tree->enumPos = next;
  return itemOf(next);
}

int Yrbtree_size(Yrbtree *tree) {
  if (tree == nullptr) {
    Ymessage_print(YMSG_ERROR, "Yrbtree_size", "NULL rbTree pointer\n");
    return -1;
  }
  // Any negative count is reported as corruption.
  if (tree->size < 0) {
    Ymessage_print(YMSG_ERROR, "Yrbtree_size", "Bogus rbTree size\n");
    return -1;
  }
  return tree->size;
}

void Yrbtree_empty(Yrbtree *tree, YrbtreeFreeFunc freeFunc) {
  if (tree != nullptr)
    clearTree(tree, freeFunc, nullptr, nullptr, 1);
}

void Yrbtree_emptyClientData(Yrbtree *tree, YrbtreeFreeDataFunc freeFunc, void *data) {
  if (tree != nullptr)
    clearTree(tree, nullptr, freeFunc, data, 1);
}

void Yrbtree_free(Yrbtree *tree, YrbtreeFreeFunc freeFunc) {
  if (tree != nullptr)
    freeTree(tree, freeFunc, nullptr, nullptr);
}

void Yrbtree_freeClientData(Yrbtree *tree, YrbtreeFreeDataFunc freeFunc, void *data) {
  if (tree != nullptr)
    freeTree(tree, nullptr, freeFunc, data);
}

/* ---- ordered queries ---- */

void *Yrbtree_search_closest(Yrbtree *tree, const void *key, int kind) {
  if (tree == nullptr)
    return nullptr;
  // An out-of-range kind falls back to YRBTREE_CLOSEST_ANY.
  if (kind < 0 || kind > YRBTREE_CLOSEST_SAME)
    kind = YRBTREE_CLOSEST_ANY;
  YrbtreeNode *last = NIL, *equal = NIL;
  // Stops at the first equal item; otherwise last ends as a neighbour of key's place in the order.
  for (YrbtreeNode *x = tree->root; x != NIL;) {
    last = x;
    int c = cmp(tree, key, x->item);
    if (c == 0) {
      equal = x;
      break;
    }
    x = c > 0 ? x->right : x->left;
  }
  if (last == NIL)
    return nullptr;
  YrbtreeNode *result = NIL;
  // An equal item answers every kind except YRBTREE_CLOSEST_SAME.
  if (equal != NIL && kind != YRBTREE_CLOSEST_SAME) {
    result = equal;
  } else {
    switch (kind) {
    case YRBTREE_CLOSEST_BELOW:
      // For items 10, 20, 30 with root 20 and key 25, the path ends at 30, which lies after 25, so
      // its predecessor 20 is returned.
      result = cmp(tree, last->item, key) > 0 ? predecessor(last) : last;
      break;
    case YRBTREE_CLOSEST_ABOVE:
      result = cmp(tree, last->item, key) < 0 ? successor(last) : last;
      break;
    // The absolute comparison result serves as the distance, so this kind only ranks items when
    // the comparison returns a magnitude. last, its predecessor, and the successor of the better
    // of those two are weighed; on a tie the earlier candidate stays.
    case YRBTREE_CLOSEST_NEAREST: {
      YrbtreeNode *best = last;
      int bestDist = absValue(cmp(tree, last->item, key));
      YrbtreeNode *p = predecessor(last);
      if (p != NIL) {
        int d = absValue(cmp(tree, p->item, key));
        if (d < bestDist) {
          best = p;
          bestDist = d;
        }
      }
      YrbtreeNode *s = successor(best);
      if (s != NIL && absValue(cmp(tree, s->item, key)) < bestDist)
        best = s;
      result = best;
      break;
    }
    // Looks through the equal items, first backwards and then forwards, for the stored pointer
    // that is key itself; failing that, any equal item is returned.
    case YRBTREE_CLOSEST_SAME:
      if (equal == NIL)
        break;
      for (YrbtreeNode *x = equal; x != NIL && cmp(tree, key, x->item) == 0; x = predecessor(x))
        if (x->item == key) {
          result = x;
          break;
        }
      if (result == NIL)
        for (YrbtreeNode *x = successor(equal); x != NIL && cmp(tree, key, x->item) == 0; x = successor(x))
          if (x->item == key) {
            result = x;
            break;
          }
      if (result == NIL)
        result = equal;
      break;
    // YRBTREE_CLOSEST_ANY: the last node on the path.
    default:
      result = last;
      break;
    }
  }
  if (result == NIL)
    return nullptr;
  tree->searchPos = result;
  return result->item;
}

void *Yrbtree_search_closest_dist(Yrbtree *tree, const void *key, YrbtreeDistFunc dist, void *data) {
  if (tree == nullptr || dist == nullptr || tree->root == NIL)
    return nullptr;
  YrbtreeNode *last = NIL, *result = NIL;
  for (YrbtreeNode *x = tree->root; x != NIL;) {
    last = x;
    double d = dist(key, x->item, data);
    if (d == 0) {
      result = x;
      break;
    }
    // Not a number counts as positive.
    x = d < 0 ? x->left : x->right;
  }
  if (result == NIL)
    result = dist(last->item, key, data) > 0 ? predecessor(last) : last;
  if (result == NIL)
    return nullptr;
  tree->searchPos = result;
  return result->item;
}

void *Yrbtree_suc(Yrbtree *tree, const void *key) {
  if (tree == nullptr)
    return nullptr;
  // Unlike Yrbtree_pred, this leaves the search position unchanged.
  return itemOf(successor(findNode(tree, key)));
}

void *Yrbtree_pred(Yrbtree *tree, const void *key) {
  if (tree == nullptr)
    return nullptr;
  tree->searchPos = predecessor(findNode(tree, key));
  return itemOf(tree->searchPos);
}

void *Yrbtree_search_suc(Yrbtree *tree) {
  if (tree == nullptr || tree->searchPos == nullptr)
    return nullptr;
  // From the before-first marker the next item is the smallest.
  tree->searchPos = tree->searchPos == BEFORE ? leftmost(tree->root) : successor(tree->searchPos);
  return itemOf(tree->searchPos);
}

void *Yrbtree_search_pred(Yrbtree *tree) {
  if (tree == nullptr || tree->searchPos == nullptr)
    return nullptr;
  tree->searchPos = tree->searchPos == BEFORE ? NIL : predecessor(tree->searchPos);
  return itemOf(tree->searchPos);
}

/* ---- interval walks ---- */

void *Yrbtree_interval(Yrbtree *tree, const void *lo, const void *hi, int start) {
  if (tree == nullptr)
    return nullptr;
  YrbtreeNode *candidate;
  // The lower bound is only applied when a walk starts or restarts; each later step moves to the
  // successor and checks only hi.
  if (start || tree->intervalPos == BEFORE)
    candidate = firstNotBefore(tree, lo);
  else if (tree->intervalPos == nullptr)
    return nullptr;
  else
    candidate = successor(tree->intervalPos);
  // The first item after hi ends the walk, leaving the position at the sentinel.
  if (candidate != NIL && cmp(tree, candidate->item, hi) > 0)
    candidate = NIL;
  tree->intervalPos = candidate;
  return itemOf(candidate);
}

// From the before-first marker the next item is the first one and there is
// no previous one.
void *Yrbtree_interval_suc(Yrbtree *tree) {
  if (tree == nullptr || tree->intervalPos == nullptr)
    return nullptr;
  tree->intervalPos = tree->intervalPos == BEFORE ? leftmost(tree->root) : successor(tree->intervalPos);
  return itemOf(tree->intervalPos);
}

void *Yrbtree_interval_pred(Yrbtree *tree) {
  if (tree == nullptr || tree->intervalPos == nullptr)
    return nullptr;
  tree->intervalPos = tree->intervalPos == BEFORE ? NIL : predecessor(tree->intervalPos);
  return itemOf(tree->intervalPos);
}

int Yrbtree_interval_size(Yrbtree *tree, const void *lo, const void *hi) {
  if (tree == nullptr)
    return 0;
  int count = 0;
  for (YrbtreeNode *x = firstNotBefore(tree, lo); x != NIL && cmp(tree, x->item, hi) <= 0; x = successor(x))
    count++;
  return count;
}

void Yrbtree_interval_free(Yrbtree *tree, const void *lo, const void *hi, YrbtreeFreeFunc freeFunc) {
  if (tree == nullptr)
    return;
  // Each deletion moves the interval position to the predecessor, so the next call resumes at the
  // item after the deleted one.
  for (void *item = Yrbtree_interval(tree, lo, hi, 1); item != nullptr; item = Yrbtree_interval(tree, lo, hi, 0))
    Yrbtree_deleteCurrentInterval(tree, freeFunc);
}

/* ---- other walks and saved positions ---- */

void *Yrbtree_revlist(Yrbtree *tree, int start) {
  if (tree == nullptr)
    return nullptr;
  YrbtreeNode *next;
  // Shares the enumeration position with Yrbtree_enumerate.
  if (start || tree->enumPos == BEFORE)
    next = rightmost(tree->root);
  else if (tree->enumPos == nullptr)
    return nullptr;
  else
    next = predecessor(tree->enumPos);
  tree->enumPos = next;
  return itemOf(next);
}

void *Yrbtree_enumerateRE(Yrbtree *tree, YrbtreeNode **position) {
  if (position == nullptr) {
    Ymessage_print2(YMSG_ERROR, "Yrbtree_enumerateRE", "Null iteration pointer.\n");
    return nullptr;
  }
  if (tree == nullptr)
    return nullptr;
  // A null position starts the walk; the before-first marker is treated as null, so the walk
  // resumes at the smallest item.
  if (*position == BEFORE)
    *position = nullptr;
  *position = *position == nullptr ? leftmost(tree->root) : successor(*position);
  return itemOf(*position);
}

// Saves the position so that a nested walk can reuse it and the pop can restore the outer one.
void Yrbtree_enumeratePush(Yrbtree *tree) {
  if (tree != nullptr)
    pushPosition(&tree->enumStack, tree->enumPos);
}

void Yrbtree_enumeratePop(Yrbtree *tree) {
  if (tree != nullptr)
    popPosition(tree->enumStack, &tree->enumPos, "Yrbtree_enumeratePop");
}

void Yrbtree_intervalPush(Yrbtree *tree) {
  if (tree != nullptr)
    pushPosition(&tree->intervalStack, tree->intervalPos);
}

void Yrbtree_intervalPop(Yrbtree *tree) {
  if (tree != nullptr)
    popPosition(tree->intervalStack, &tree->intervalPos, "Yrbtree_intervalPop");
}

/* ---- deletion at a position ---- */

int Yrbtree_deleteCurrentEnumerate(Yrbtree *tree, YrbtreeFreeFunc freeFunc) {
  if (tree == nullptr)
    return 0;
  return deleteAtPosition(tree, &tree->enumPos, freeFunc);
}

int Yrbtree_deleteCurrentEnumerateRE(Yrbtree *tree, YrbtreeNode **position, YrbtreeFreeFunc freeFunc) {
  if (position == nullptr) {
    Ymessage_print(YMSG_ERROR, "Yrbtree_deleteCurrentEnumerateRE", "Null iteration pointer.\n");
    return 0;
  }
  if (tree == nullptr)
    return 0;
  return deleteAtPosition(tree, position, freeFunc);
}

int Yrbtree_deleteCurrentInterval(Yrbtree *tree, YrbtreeFreeFunc freeFunc) {
  if (tree == nullptr)
    return 0;
  return deleteAtPosition(tree, &tree->intervalPos, freeFunc);
}

int Yrbtree_deleteCurrentSearch(Yrbtree *tree, YrbtreeFreeFunc freeFunc) {
  if (tree == nullptr)
    return 0;
  YrbtreeNode *z = tree->searchPos;
  if (z == nullptr || z == NIL || z == BEFORE)
    return 0;
  // The search position is cleared to the sentinel, so a following Yrbtree_search_suc returns
  // null.
  tree->searchPos = NIL;
  deleteNode(tree, z, freeFunc);
  return 1;
}

/* ---- whole-tree operations ---- */

Yrbtree *Yrbtree_copy(Yrbtree *tree, YrbtreeCompareFunc compare) {
  if (tree == nullptr)
    return nullptr;
  // The copy's unique flag is 0, so every item is inserted, duplicates included; a given
  // comparison replaces the source's.
  Yrbtree *copy = Yrbtree_init(compare != nullptr ? compare : tree->compare);
  copy->clientData = tree->clientData;
  copy->clientDataFlag = tree->clientDataFlag;
  Ymalloc_blk_incr(copy->poolId, tree->size);
  // Items are inserted in the source's order; the item pointers are shared, not duplicated.
  for (YrbtreeNode *x = leftmost(tree->root); x != NIL; x = successor(x))
    insertNode(copy, x->item, "Yrbtree_insert");
  return copy;
}

void Yrbtree_resort(Yrbtree *tree, YrbtreeCompareFunc compare, YrbtreeFreeFunc freeFunc) {
  if (tree == nullptr)
    return;
  Yrbtree *tmp = Yrbtree_init(compare != nullptr ? compare : tree->compare);
  tmp->clientData = tree->clientData;
  tmp->clientDataFlag = tree->clientDataFlag;
  // The unique setting is kept, so duplicates under the new order can be refused; refused items go
  // to freeFunc.
  tmp->unique = tree->unique;
  Ymalloc_blk_incr(tmp->poolId, tree->size);
  for (YrbtreeNode *x = leftmost(tree->root); x != NIL; x = successor(x))
    if (!insertNode(tmp, x->item, "Yrbtree_insert") && freeFunc != nullptr)
      freeFunc(x->item);
  if (tree->poolId > 0) {
    // The whole pool goes, so the nodes need not go back one by one.
    clearTree(tree, nullptr, nullptr, nullptr, 0);
    Yfree_blk_fin(tree->poolId);
  } else {
    Yrbtree_empty(tree, nullptr);
  }
  // The tree takes over the temporary tree's nodes and pool, and the empty shell is released.
  tree->root = tmp->root;
  tree->size = tmp->size;
  tree->poolId = tmp->poolId;
  // Every earlier node is gone, so all saved positions are cleared.
  tree->intervalPos = tree->searchPos = tree->enumPos = nullptr;
  if (compare != nullptr)
    tree->compare = compare;
  Ymalloc_free(tmp);
}

Yrbtree *Yrbtree_intersect(Yrbtree *tree1, Yrbtree *tree2) {
  if (tree1 == nullptr || tree2 == nullptr)
    return nullptr;
  // Only the function pointer and client data are compared.
  if (tree1->compare != tree2->compare) {
    Ymessage_print(YMSG_ERROR, "Yrbtree_intersect", "trees do not have same comparison function\n");
    return nullptr;
  }
  if (tree1->clientData != tree2->clientData) {
    Ymessage_print(YMSG_ERROR, "Yrbtree_intersect", "trees do not have same clientData\n");
    return nullptr;
  }
  Yrbtree *result = Yrbtree_init(tree1->compare);
  result->clientData = tree1->clientData;
  result->clientDataFlag = tree1->clientDataFlag;
  // Walks the smaller tree a and scans the larger tree b.
  Yrbtree *a = tree2->size < tree1->size ? tree2 : tree1;
  Yrbtree *b = a == tree1 ? tree2 : tree1;
  // The resume point is the last equal item met; items of B that order
  // before the current item of A order before every later one too, so a walk
  // that met no equal item may resume where it stopped.
  YrbtreeNode *resume = leftmost(b->root);
  for (YrbtreeNode *x = leftmost(a->root); x != NIL; x = successor(x)) {
    YrbtreeNode *y = resume;
    int matched = 0;
    for (; y != NIL; y = successor(y)) {
      // a's comparison is used for both trees; it matches b's by the check above.
      int c = cmp(a, x->item, y->item);
      if (c < 0)
        break;
      if (c == 0) {
        // An item of a is inserted once for each equal item in b. For a = {1, 3} and b = {1, 2,
        // 3}, 1 matches and the scan stops at 2; 3 scans 1 and 2 and then matches.
        insertNode(result, x->item, "Yrbtree_insert");
        resume = y;
        matched = 1;
      }
    }
    // Without a match the next scan starts at the first item of b that comes after x.
    if (!matched)
      resume = y;
  }
  return result;
}

int Yrbtree_verify(Yrbtree *tree) {
  if (tree == nullptr)
    return 0;
  int ok = 1;
  // A result smaller than the structure is reported as corrupt memory.
  if (Ymalloc_checkDebug(tree) < (int)sizeof(Yrbtree)) {
    Ymessage_print(YMSG_ERROR, "Yrbtree_verify", "tree memory is corrupt\n");
    ok = 0;
  }
  // Nodes are only checked when Ymalloc_blk_install returns zero.
  int checkNodes = !Ymalloc_blk_install();
  int count = 0;
  for (YrbtreeNode *x = leftmost(tree->root); x != NIL; x = successor(x)) {
    count++;
    if (checkNodes && Ymalloc_checkDebug(x) < kNodeSize) {
      Ymessage_print(YMSG_ERROR, "Yrbtree_verify", "tree node memory is corrupt\n");
      ok = 0;
    }
  }
  // Compares the in-order count with the stored size.
  if (count != Yrbtree_size(tree)) {
    Ymessage_print(YMSG_ERROR, "Yrbtree_verify", "Bogus rbTree. Data structure is corrupt\n");
    ok = 0;
  }
  return ok;
}

void Yrbtree_dump(Yrbtree *tree, FILE *file, YrbtreePrintFunc printFunc) {
  if (tree == nullptr)
    return;
  // Problems found by the check are printed, but the dump still goes ahead.
  Yrbtree_verify(tree);
  dumpNode(file != nullptr ? file : stderr, tree->root, 5, printFunc);
}

} // extern "C"
