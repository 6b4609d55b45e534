// The pool state of the allocator's size classes, read by its report and by
// the tests that check how elements move between blocks.
#pragma once

#include "runtime/mem/fw_malloc.h"

FwMallocBlock *fw_malloc__class_head(int cls);
FwMallocBlock *fw_malloc__class_tail(int cls);
int fw_malloc__class_full(int cls);
// The block that holds an element.
FwMallocBlock *fw_malloc__block_of(const void *element);
