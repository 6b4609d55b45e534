// Zeroed memory for secrets, wiped before it goes back to the system. The
// wipes go through the base layer's hv_wipe, which the compiler cannot remove
// as a dead store.
#pragma once

#include <cstddef>

int HV_memset(void *buffer, size_t length);
void *secure_alloc(size_t size);
void secure_free(void *buffer, size_t length);
