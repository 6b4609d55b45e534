// Locking and wiping of the storage of sensitive strings and buffers.
#pragma once

#include <cstddef>

// Keeps the pages of the storage in RAM; a failure is ignored (the storage
// is still used).
void hv_lock_storage(const void *p, size_t n);
void hv_unlock_storage(const void *p, size_t n);
// Overwrites with zeros in a way the compiler does not remove.
void hv_wipe(void *p, size_t n);
