// Zeroed memory for secrets, wiped before it goes back to the system. The
// wipes cannot be removed by the compiler as dead stores.
#pragma once

#include <cstddef>

int HV_memset(void* buffer, size_t length);
void* secure_alloc(size_t size);
void secure_free(void* buffer, size_t length);
