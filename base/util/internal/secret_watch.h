// The test seam of hvSecret: tests watch the storage a holder gives up to
// check that every secret is gone before its memory is freed.
#pragma once

#include <cstddef>

// Called with each storage an hvSecret gives up, after its wipe and before
// it is freed; null removes the watch.
using hv__secret_watch_fn = void (*)(const unsigned char *bytes, size_t n);
void hv__set_secret_watch(hv__secret_watch_fn fn);
