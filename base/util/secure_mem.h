// Wiping of the storage of sensitive strings and buffers.
#pragma once

#include <cstddef>

// Overwrites with zeros in a way the compiler does not remove.
void hv_wipe(void *p, size_t n);
