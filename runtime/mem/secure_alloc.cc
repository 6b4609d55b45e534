/*
 * Allocates zeroed buffers through calloc. secure_free wipes length bytes with hv_wipe before
 * freeing and ignores null; HV_memset wipes and returns 0.
 */
#include "runtime/mem/secure_alloc.h"

#include "base/util/secure_mem.h"

#include <cstdlib>

int HV_memset(void *buffer, size_t length)
{
    hv_wipe(buffer, length);
    return 0;
}

void *secure_alloc(size_t size)
{
    return calloc(1, size);
}

void secure_free(void *buffer, size_t length)
{
    if (buffer == nullptr)
        return;
    hv_wipe(buffer, length);
    free(buffer);
}
