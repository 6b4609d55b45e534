// The generator lock "halvorn_rand_mutex": it guards the stored seed, the
// state file, the stored collection time, the nonce and the external
// entropy hook.
#pragma once

#include "base/debug/debug_gate.h"

#define RAND_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

// Takes the lock, making it on first need; false (with a line naming who)
// when it cannot be made or taken.
bool rand__lock(const char *who);
void rand__unlock();
// Calls the external entropy hook under the lock: its result, or -1 when
// there is none.
int rand__call_hook(unsigned char *buf, int size);
