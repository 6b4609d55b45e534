// What the prefetch sources share and what tests reach beneath the public
// calls: the calling thread's prefetch list and the limits of prefetching.
#pragma once

#include "trust/prefetch/CRLCache_List.h"

// Tries of one CRL before prefetching it ends, and the wait between them.
constexpr int kPrefetchMaxTries = 10;
constexpr int kPrefetchRetrySeconds = 1800;
// The longest wait before a prefetch call: its milliseconds still fit in the
// event loop's int delay.
constexpr long kPrefetchMaxDelay = 2073600;

// The calling thread's prefetch list, made on first use; null when it
// cannot be made.
CRLCache_List *fwPrefetch__list();
// Cleans and destroys the calling thread's prefetch list (its scheduled
// calls removed); the next use makes an empty one.
void fwPrefetch__destroy_list();
