/*
 * Wipes memory with explicit_bzero, which compilers do not drop as a dead store, and pairs zeroed
 * calloc allocation with a wipe before free.
 */
#include "runtime/secure_mem.h"

#include <cstdlib>
#include <cstring>

int HV_memset(void* buffer, size_t length) {
  if (buffer != nullptr && length > 0) explicit_bzero(buffer, length);
  return 0;
}

void* secure_alloc(size_t size) { return calloc(1, size); }

// length must not exceed the allocated size, since exactly that many bytes are wiped.
void secure_free(void* buffer, size_t length) {
  if (buffer == nullptr) return;
  if (length > 0) explicit_bzero(buffer, length);
  free(buffer);
}
