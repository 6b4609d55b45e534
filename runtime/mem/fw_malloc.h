// The pooled allocator of the library's small fixed-size records (at most
// 100 bytes): size classes of 4-byte steps carved out of 4092-byte blocks,
// with the owning block found from an element's address alone.
#pragma once

#include <cstdint>

// One 4092-byte chunk of elements of one class; the header sits at the
// start of the chunk. Free elements are the free list followed by the
// elements not handed out yet: those from `carve` downwards, in address
// order, so a fresh block costs no walk over its elements.
struct FwMallocBlock {
    int32_t cls;
    FwMallocBlock *next;
    FwMallocBlock *prev;
    int32_t nfree;
    int32_t nelem;
    void *free_head;
    char *carve;
};

enum : unsigned {
    FW_MALLOC_MAX = 100,
    FW_MALLOC_CHUNK = 4092,
    FW_MALLOC_SEGMENT = 256,
    FW_MALLOC_CLASSES = 32
};

void *fw_malloc(unsigned size);
void fw_free(void *element);
int fw_malloc_lock();
int fw_malloc_unlock();
void fw_malloc_report();
void fw_malloc_printused(FwMallocBlock *block);
void fw_malloc_watch(void *address);
void fw_malloc_breakpoint();
