// For tests: the mutexes behind the crypto locks.
#pragma once

#include "runtime/thread/mt_mutex.h"

// One of the library's three locks, or null while they do not exist.
MtMutex *hvcrypto__mutex(int which);
