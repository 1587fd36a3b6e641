// Fixed-size block pools. A pool hands out objects of one size carved in slot
// order out of chunks from the memory manager, keeps freed objects on a free
// list of separate 8-byte-per-word cells (the freed object itself is never
// written to) and hands the most recently freed one out first. All memory of
// a pool goes back in one call. Pool ids index a table of descriptors that
// grows in steps of YMALLOC_BLK_TABLE_STEP and never shrinks while pools are on.
#include "Dava/fixmem.h"

#include <stddef.h>
#include <string.h>

#include "Dava/message.h"
#include "Dava/okmalloc.h"

extern "C" {

// Chunk header; capacity objects of the pool's slot size follow it.
struct YpoolChunk {
  YpoolChunk *next; // next older chunk
  int used;         // slots handed out so far
  int capacity;
};

} // extern "C"

namespace {

// Records one freed object.
struct Cell {
  void *object;
  Cell *next;
};

struct PoolDesc {
  YpoolChunk *chunks;     // newest first
  YpoolChunk *cellBlocks; // chunks of cells
  Cell *freeList;         // most recently freed first
  Cell *spareCells;
  int nextFree;           // link of the free-id chain; -1 while in use
  unsigned size : 31;     // object size in bytes
  int reset;              // increment drops to 0 after each new chunk
  int increment;          // objects the next chunk is to hold (at least 8)
};

constexpr unsigned kSizeUnset = 0x7fffffffu;
constexpr int kCellBlockCapacity = 8;

// Objects are laid out at a stride rounded up to pointer alignment so that
// pointer fields of consecutive objects are never misaligned.
constexpr int kAlign = alignof(void *);
constexpr int kHeader = (int)((sizeof(YpoolChunk) + alignof(max_align_t) - 1) / alignof(max_align_t) *
                              alignof(max_align_t));

int enabled = 0;
PoolDesc *table = nullptr; // index-range vector, lower bound 1
int total = 0;             // descriptor slots made so far plus one
int freeHead = -1;         // head of the free-id chain

inline int slotStride(unsigned size) { return (int)((size + kAlign - 1) / kAlign * kAlign); }

inline char *slotAddress(YpoolChunk *chunk, int slot, int stride) {
  return reinterpret_cast<char *>(chunk) + kHeader + (size_t)slot * (size_t)stride;
}

void clearDesc(PoolDesc *d) {
  d->chunks = nullptr;
  d->cellBlocks = nullptr;
  d->freeList = nullptr;
  d->spareCells = nullptr;
  d->size = kSizeUnset;
  d->reset = 1;
  d->increment = 0;
}

void growTable(int n) {
  if (freeHead > 0)
    Ymessage_print(YMSG_ERROR, "alloc_head", "free id wrong\n");
  void *grown = Yvector_realloc(table, 1, total + n, (int)sizeof(PoolDesc));
  if (grown == nullptr)
    return;
  table = static_cast<PoolDesc *>(grown);
  for (int i = total; i < total + n; i++) {
    clearDesc(&table[i]);
    table[i].nextFree = i + 1;
  }
  table[total + n - 1].nextFree = -1;
  freeHead = total;
  total += n;
}

YpoolChunk *newChunk(int capacity, int stride) {
  auto *chunk = static_cast<YpoolChunk *>(Ymalloc_malloc(Ymalloc_align_size(capacity, stride, kHeader)));
  chunk->used = 0;
  chunk->capacity = capacity;
  return chunk;
}

// Slow path of poolGet: the newest chunk is full (or there is none), so a
// new chunk becomes the newest and hands out its first slot.
__attribute__((noinline)) void *poolGetFromNewChunk(PoolDesc *d) {
  int capacity = d->increment > YMALLOC_BLK_MIN_CHUNK ? d->increment : YMALLOC_BLK_MIN_CHUNK;
  YpoolChunk *chunk = newChunk(capacity, slotStride(d->size));
  chunk->next = d->chunks;
  d->chunks = chunk;
  if (d->reset)
    d->increment = 0;
  chunk->used = 1;
  return slotAddress(chunk, 0, slotStride(d->size));
}

// The common cases, a recycled object or the next slot of the newest chunk,
// are kept free of calls so that they need no stack frame.
inline void *poolGet(PoolDesc *d) {
  if (Cell *cell = d->freeList) {
    d->freeList = cell->next;
    cell->next = d->spareCells;
    d->spareCells = cell;
    return cell->object;
  }
  YpoolChunk *chunk = d->chunks;
  if (__builtin_expect(chunk != nullptr && chunk->used < chunk->capacity, 1))
    return slotAddress(chunk, chunk->used++, slotStride(d->size));
  return poolGetFromNewChunk(d);
}

// Makes a cell block of kCellBlockCapacity cells, chained in order, the
// pool's spare cells.
__attribute__((noinline)) void addCellBlock(PoolDesc *d) {
  YpoolChunk *block = newChunk(kCellBlockCapacity, (int)sizeof(Cell));
  block->used = kCellBlockCapacity;
  block->next = d->cellBlocks;
  d->cellBlocks = block;
  Cell *cells = reinterpret_cast<Cell *>(slotAddress(block, 0, (int)sizeof(Cell)));
  for (int i = 0; i < kCellBlockCapacity - 1; i++)
    cells[i].next = &cells[i + 1];
  cells[kCellBlockCapacity - 1].next = nullptr;
  d->spareCells = cells;
}

void freeChunkList(YpoolChunk *chunk) {
  while (chunk != nullptr) {
    YpoolChunk *next = chunk->next;
    Ymalloc_free(chunk);
    chunk = next;
  }
}

} // namespace

extern "C" {

void Ymalloc_blk_enable(int on) {
  if (enabled) {
    Ymessage_print(YMSG_DEBUG, "Ymalloc_blk_enable", "already installed\n");
    return;
  }
  if (on) {
    enabled = 1;
    total = 1;
    Ymessage_print(YMSG_DEBUG, "Ymalloc_blk_enable", "enable now\n");
  }
}

int Ymalloc_blk_install(void) { return enabled ? 1 : 0; }

void Ymalloc_blk_free(void) {
  if (table == nullptr)
    return;
  Yvector_free(table, 1, (int)sizeof(PoolDesc));
  table = nullptr;
  freeHead = -1;
  total = 0;
  enabled = 0;
}

int Ymalloc_blk_init(int increment, int size) {
  if (!enabled || size <= 0)
    return -1;
  if (freeHead == -1)
    growTable(YMALLOC_BLK_TABLE_STEP);
  if (freeHead == -1)
    return -1;
  int id = freeHead;
  PoolDesc *d = &table[id];
  d->size = (unsigned)size;
  d->increment = increment < 0 ? 0 : increment;
  freeHead = d->nextFree;
  d->nextFree = -1;
  return id;
}

void *Ymalloc_blk(int id, int size) {
  if (__builtin_expect(id <= 0, 0))
    return Ymalloc_malloc(size);
  return poolGet(&table[id]);
}

void *Ycalloc_blk(int id, int size) {
  if (id <= 0)
    return Ymalloc_calloc(1, size);
  PoolDesc *d = &table[id];
  void *object = poolGet(d);
  memset(object, 0, d->size);
  return object;
}

void Yfree_blk(int id, void *object) {
  if (__builtin_expect(id <= 0, 0)) {
    Ymalloc_free(object);
    return;
  }
  PoolDesc *d = &table[id];
  if (__builtin_expect(d->spareCells == nullptr, 0))
    addCellBlock(d);
  Cell *cell = d->spareCells;
  d->spareCells = cell->next;
  cell->object = object;
  cell->next = d->freeList;
  d->freeList = cell;
}

int Yfree_blk_fin(int id) {
  if (id <= 0)
    return 0;
  PoolDesc *d = &table[id];
  freeChunkList(d->chunks);
  freeChunkList(d->cellBlocks);
  clearDesc(d);
  d->nextFree = freeHead;
  freeHead = id;
  return 0;
}

int Ymalloc_blk_incr(int id, int n) {
  if (id > 0)
    table[id].increment += n;
  return n;
}

void Ymalloc_blk_incr_max(int id, int n) {
  if (id > 0)
    table[id].increment = n;
}

int Ymalloc_blk_incr_reset(int id, int mode) {
  if (id <= 0)
    return -1;
  if (mode == 1)
    table[id].reset = 1;
  else if (mode == 0)
    table[id].reset = 0;
  return table[id].reset;
}

void *YpoolEnumerate(int id, YpoolCursor *cursor) {
  if (id <= 0 || cursor == nullptr)
    return nullptr;
  PoolDesc *d = &table[id];
  YpoolChunk *chunk;
  int slot;
  if (cursor->chunk == nullptr) {
    chunk = d->chunks;
    slot = 0;
    if (chunk == nullptr || chunk->used <= 0)
      return nullptr;
  } else {
    chunk = cursor->chunk;
    slot = cursor->slot + 1;
    if (slot >= chunk->used) {
      chunk = chunk->next;
      slot = 0;
      if (chunk == nullptr || chunk->used <= 0)
        return nullptr;
    }
  }
  cursor->chunk = chunk;
  cursor->slot = slot;
  return slotAddress(chunk, slot, slotStride(d->size));
}

int Ymalloc_blk_num_alloc(void) { return 0; }
int Ymalloc_blk_num_now(void) { return 0; }
int Ymalloc_blk_numres_alloc(void) { return 0; }

} // extern "C"
