// Structural check of a red-black tree shared by the tree tests: links,
// colours, black heights, order and size.
#pragma once

#include <string>
#include <vector>

#include "Dava/rbtree.h"

namespace rbcheck {

// Walks the subtree, appending its items in order; returns the black height
// or -1 after writing the first fault found into why.
inline int walk(const Yrbtree *t, const YrbtreeNode *x, const YrbtreeNode *parent, std::vector<void *> &items,
                std::string &why, int depth) {
  const YrbtreeNode *nil = Yrbtree_sentinel();
  if (x == nil)
    return 1;
  if (depth > 200) {
    why = "tree too deep (cycle?)";
    return -1;
  }
  if (x->parent != parent) {
    why = "parent link wrong";
    return -1;
  }
  if (x->colour != YRBTREE_RED && x->colour != YRBTREE_BLACK) {
    why = "bad colour value";
    return -1;
  }
  if (x->colour == YRBTREE_RED && (x->left->colour == YRBTREE_RED || x->right->colour == YRBTREE_RED)) {
    why = "red node with a red child";
    return -1;
  }
  int lh = walk(t, x->left, x, items, why, depth + 1);
  if (lh < 0)
    return -1;
  items.push_back(x->item);
  int rh = walk(t, x->right, x, items, why, depth + 1);
  if (rh < 0)
    return -1;
  if (lh != rh) {
    why = "black heights differ";
    return -1;
  }
  return lh + (x->colour == YRBTREE_BLACK ? 1 : 0);
}

// Empty string when the tree is sound; items receives the in-order items.
inline std::string check(const Yrbtree *t, std::vector<void *> *itemsOut = nullptr) {
  const YrbtreeNode *nil = Yrbtree_sentinel();
  std::vector<void *> items;
  std::string why;
  if (nil->colour != YRBTREE_BLACK)
    return "sentinel not black";
  if (t->root != nil && t->root->colour != YRBTREE_BLACK)
    return "root not black";
  if (walk(t, t->root, nil, items, why, 0) < 0)
    return why;
  if ((int)items.size() != t->size)
    return "size " + std::to_string(t->size) + " but " + std::to_string(items.size()) + " nodes";
  for (size_t i = 1; i < items.size(); i++) {
    int c = t->clientDataFlag
                ? reinterpret_cast<YrbtreeCompareDataFunc>(reinterpret_cast<void (*)(void)>(t->compare))(
                      items[i - 1], items[i], t->clientData)
                : t->compare(items[i - 1], items[i]);
    if (c > 0)
      return "items out of order at " + std::to_string(i);
  }
  if (itemsOut != nullptr)
    *itemsOut = items;
  return "";
}

} // namespace rbcheck
