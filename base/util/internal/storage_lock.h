// Keeping the storage of sensitive strings and buffers out of swap.
#pragma once

#include <cstddef>

// Keeps the pages of the storage in RAM; a failure is ignored (the storage
// is still used).
void hv__lock_storage(const void *p, size_t n);
void hv__unlock_storage(const void *p, size_t n);
