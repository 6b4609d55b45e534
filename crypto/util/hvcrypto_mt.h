// Thread set-up of the cryptography: the TLS library's locks and the
// library's own three crypto locks, made when the environment is configured
// for several threads. Without them (one thread), their users skip locking.
#pragma once

#include "runtime/thread/mt_thread.h"

// The library's own locks, by number; hvcrypto_mtx_names names them.
enum : int { HVCRYPTO_INIT_FUNCS = 0, HVCRYPTO_DEBUG = 1, HVCRYPTO_U_C_MTX = 2, HVCRYPTO_MTX_COUNT = 3 };
extern const char *const hvcrypto_mtx_names[HVCRYPTO_MTX_COUNT];

// Makes the locks; 0, also when they exist already, or -1 with nothing made.
int hvcrypto_init_mt();
// Destroys the locks; nothing when there are none.
void hvcrypto_close_mt();

// Takes or releases one of the library's locks; 0, also when the locks do
// not exist, -1 when the mutex fails.
int hvcrypto_lock(int which, const char *file, int line);
int hvcrypto_unlock(int which, const char *file, int line);
#define HVCRYPTO_LOCK(which) hvcrypto_lock((which), __FILE__, __LINE__)
#define HVCRYPTO_UNLOCK(which) hvcrypto_unlock((which), __FILE__, __LINE__)

// A call at the calling thread's exit, registered or withdrawn only while
// the locks exist (several threads); otherwise nothing and 0.
int hvcrypto_tls_sched_on_exit(MtExitFunc fn, void *arg);
int hvcrypto_tls_desched_on_exit(MtExitFunc fn, void *arg);
