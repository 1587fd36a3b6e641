// Memory manager: a thin layer over the system allocator. New blocks from
// Ymalloc_malloc are filled with 0xFF; a failed allocation raises SIGUSR1 so the
// cleanup handler reports it and ends the program. Also index-range vectors,
// whose first valid index need not be 0, and the fixed answers of the
// accounting interface (this manager keeps no accounts).
#pragma once

// Status codes.
#define YMALLOC_OK 0
#define YMALLOC_CORRUPT 0x40060001
#define YMALLOC_NO_MEMORY 0x40060002

// Size of the buffer in which Ymalloc_error formats its line.
#define YMALLOC_ERRBUF_SIZE 1024

extern "C" {

typedef void (*YmallocInfoFunc)(void);

// Allocation; a failure goes through the out-of-memory path.
void *Ymalloc_malloc(int size);
void *Ymalloc_realloc(void *block, int size);
void *Ymalloc_calloc(int count, int size);
void Ymalloc_free(void *block);
void Ymalloc_cfree(void *block);
void Ymalloc_swap_bytes(void *a, void *b, int n);
int Ymalloc_align_size(int count, int size, int header);

// Index-range vectors: element i lies at the returned pointer + i * size.
void *Yvector_alloc(int lo, int hi, int size);
void *Yvector_calloc(int lo, int hi, int size);
void *Yvector_realloc(void *v, int lo, int hi, int size);
void Yvector_free(void *v, int lo, int size);

// Report and settings.
void Ymalloc_error(const char *text);
YmallocInfoFunc Ymalloc_info_func(YmallocInfoFunc function);
int Ymalloc_quiet(int n);
int Ymalloc_info_state(int n);
void Ymalloc_init(int n);
void Ymalloc_debug(int n);
void Ymalloc_dump(void);

// Fixed answers of the accounting and checking interface.
unsigned long Ymalloc_use(void);
unsigned long Ymalloc_maxUse(void);
int Ymalloc_checkObj(void);
int Ymalloc_listSize(void);
int Ymalloc_checkVector(void);
int Ymalloc_check(void);
int Ymalloc_checkDebug(const void *block);

} // extern "C"
