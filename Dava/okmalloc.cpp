// Memory manager: a thin layer over the system allocator. Fresh blocks from
// Ymalloc_malloc are filled with 0xFF so that use of uninitialised memory shows;
// a failed allocation announces itself with SIGUSR1 to this process, whose
// handler reports and ends the program. Index-range vectors hand out a pointer
// at which element 0 would lie, so the first valid index can be any lo.
#include "Dava/okmalloc.h"

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Dava/message.h"
#include "Dava/system.h"

namespace {

int status_code = YMALLOC_OK;
YmallocInfoFunc info_function = nullptr;
int info_state = 0;
char error_line[YMALLOC_ERRBUF_SIZE];

void quiet_info(void) {}

// The out-of-memory path: record the failure, then raise SIGUSR1 at ourselves.
// Only when the handler returns does the caller get its null result.
void *out_of_memory() {
    status_code = YMALLOC_NO_MEMORY;
    errno = YMALLOC_NO_MEMORY;
    kill(Ygetpid(), SIGUSR1);
    return nullptr;
}

// An int size converted for the system allocator. A negative size cannot be
// satisfied: it maps to the largest size_t, which every allocator refuses.
size_t byte_count(int size) {
    return size < 0 ? SIZE_MAX : static_cast<size_t>(size);
}

// The system allocator may answer a zero-size request with null; ask for one
// byte instead so that null always means failure.
size_t at_least_one(size_t n) { return n == 0 ? 1 : n; }

void *malloc_filled(size_t n) {
    void *block = malloc(at_least_one(n));
    if (!block) return out_of_memory();
    memset(block, 0xFF, n);
    return block;
}

void *realloc_kept(void *block, size_t n) {
    if (!block) return malloc_filled(n);
    void *grown = realloc(block, at_least_one(n));
    if (!grown) return out_of_memory();
    return grown;
}

void *calloc_zeroed(size_t count, size_t size) {
    void *block = calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
    if (!block) return out_of_memory();
    return block;
}

// Number of bytes of lo..hi elements of size bytes; SIZE_MAX when it cannot be
// represented (the allocation then fails through the usual path).
size_t vector_bytes(int lo, int hi, int size) {
    long long count = static_cast<long long>(hi) - lo + 1;
    if (size < 0) return SIZE_MAX;
    unsigned long long bytes = static_cast<unsigned long long>(count) * static_cast<unsigned>(size);
    if (bytes > SIZE_MAX / 2) return SIZE_MAX;
    return static_cast<size_t>(bytes);
}

// The address of element 0 for a block holding elements from lo on, and back.
// Computed on integers: the element-0 address may lie outside the block.
void *origin_of(void *block, int lo, int size) {
    return reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(block) -
                                    static_cast<uintptr_t>(static_cast<intptr_t>(lo) * size));
}

void *block_of(void *v, int lo, int size) {
    return reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(v) +
                                    static_cast<uintptr_t>(static_cast<intptr_t>(lo) * size));
}

const int kMemoryError = YMSG_ERROR | YMSG_MEMORY;

} // namespace

extern "C" {

void *Ymalloc_malloc(int size) { return malloc_filled(byte_count(size)); }

void *Ymalloc_realloc(void *block, int size) { return realloc_kept(block, byte_count(size)); }

void *Ymalloc_calloc(int count, int size) {
    if (count < 0 || size < 0) return out_of_memory();
    return calloc_zeroed(static_cast<size_t>(count), static_cast<size_t>(size));
}

void Ymalloc_free(void *block) { free(block); }

void Ymalloc_cfree(void *block) { free(block); }

void Ymalloc_swap_bytes(void *a, void *b, int n) {
    if (n <= 0) return;
    void *tmp = Ymalloc_malloc(n);
    if (!tmp) return;
    memcpy(tmp, a, static_cast<size_t>(n));
    memmove(a, b, static_cast<size_t>(n));
    memcpy(b, tmp, static_cast<size_t>(n));
    Ymalloc_free(tmp);
}

int Ymalloc_align_size(int count, int size, int header) {
    long long bytes = static_cast<long long>(count) * size + header;
    return bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes);
}

void *Yvector_alloc(int lo, int hi, int size) {
    if (hi < lo) {
        Ymessage_print(kMemoryError, "Yvector_alloc", "hi < lo\n");
        return nullptr;
    }
    void *block = malloc_filled(vector_bytes(lo, hi, size));
    return block ? origin_of(block, lo, size) : nullptr;
}

void *Yvector_calloc(int lo, int hi, int size) {
    if (hi < lo) {
        Ymessage_print(kMemoryError, "Yvector_calloc", "hi < lo\n");
        return nullptr;
    }
    size_t bytes = vector_bytes(lo, hi, size);
    void *block = bytes == SIZE_MAX ? out_of_memory() : calloc_zeroed(bytes, 1);
    return block ? origin_of(block, lo, size) : nullptr;
}

void *Yvector_realloc(void *v, int lo, int hi, int size) {
    if (hi < lo) {
        Ymessage_print(kMemoryError, "Yvector_realloc", "hi < lo\n");
        return nullptr;
    }
    if (!v) return Yvector_alloc(lo, hi, size);
    void *block = realloc_kept(block_of(v, lo, size), vector_bytes(lo, hi, size));
    return block ? origin_of(block, lo, size) : nullptr;
}

void Yvector_free(void *v, int lo, int size) {
    if (v) free(block_of(v, lo, size));
}

void Ymalloc_error(const char *text) {
    switch (status_code) {
    case YMALLOC_OK:
        snprintf(error_line, sizeof error_line, "Memory ok - Problem in memory management logic.\n");
        break;
    case YMALLOC_CORRUPT:
        snprintf(error_line, sizeof error_line, "Memory block was found to be corrupted.\n");
        break;
    case YMALLOC_NO_MEMORY:
        snprintf(error_line, sizeof error_line, "No memory available to allocate, %lu bytes in use.\n",
                 Ymalloc_use());
        break;
    default:
        snprintf(error_line, sizeof error_line, "Error = %0x Unrecognized error code.\n",
                 static_cast<unsigned>(errno));
        break;
    }
    Ymessage_print(kMemoryError, "malloc_error", error_line);
    if (text) Ymessage_print(kMemoryError, "malloc_error", text);
}

YmallocInfoFunc Ymalloc_info_func(YmallocInfoFunc function) {
    info_function = function;
    return info_function;
}

int Ymalloc_quiet(int n) {
    if (n >= 0) info_function = n ? quiet_info : nullptr;
    return info_function == quiet_info ? 1 : 0;
}

int Ymalloc_info_state(int n) {
    if (n >= 0) info_state = n;
    return info_state;
}

void Ymalloc_init(int) {}
void Ymalloc_debug(int) {}
void Ymalloc_dump(void) {}

unsigned long Ymalloc_use(void) { return 0; }
unsigned long Ymalloc_maxUse(void) { return 0; }
int Ymalloc_checkObj(void) { return 0; }
int Ymalloc_listSize(void) { return 0; }
int Ymalloc_checkVector(void) { return INT_MAX; }
int Ymalloc_check(void) { return 1; }
int Ymalloc_checkDebug(const void *) { return INT_MAX; }

} // extern "C"
