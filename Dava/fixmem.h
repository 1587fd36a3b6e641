// Fixed-size block pools: many small objects of one size carved out of
// chunks from the memory manager, recycled last-in first-out and released
// all at once with their pool. Pools are off until Ymalloc_blk_enable; while
// they are off every pool request gets the id -1, and every call given an id
// of 0 or below falls through to the general allocator.
#pragma once

// Descriptors added to the pool table each time it runs out of ids.
#define YMALLOC_BLK_TABLE_STEP 4000
// Fewest objects a chunk is made for.
#define YMALLOC_BLK_MIN_CHUNK 8

extern "C" {

struct YpoolChunk;

// Position of a pool enumeration; zero both fields before the first call.
typedef struct YpoolCursor {
  struct YpoolChunk *chunk;
  int slot;
} YpoolCursor;

void Ymalloc_blk_enable(int on);
int Ymalloc_blk_install(void);
void Ymalloc_blk_free(void);

int Ymalloc_blk_init(int increment, int size);
void *Ymalloc_blk(int id, int size);
void *Ycalloc_blk(int id, int size);
void Yfree_blk(int id, void *object);
int Yfree_blk_fin(int id);

int Ymalloc_blk_incr(int id, int n);
void Ymalloc_blk_incr_max(int id, int n);
int Ymalloc_blk_incr_reset(int id, int mode);

void *YpoolEnumerate(int id, YpoolCursor *cursor);

// Statistics are not kept: all three answer 0.
int Ymalloc_blk_num_alloc(void);
int Ymalloc_blk_num_now(void);
int Ymalloc_blk_numres_alloc(void);

} // extern "C"
