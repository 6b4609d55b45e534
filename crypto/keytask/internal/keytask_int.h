// What the key-task sources share, and the seams their tests use.
#pragma once

class RTApc;

// Wipes a result buffer that may hold a secret and frees it; null is fine.
void keytask__release_secret(unsigned char *buf, int len);
// Called with each buffer keytask__release_secret is about to free, after
// the wipe; null removes the watch.
typedef void (*keytask__release_watch_fn)(const unsigned char *buf, int len);
void keytask__set_release_watch(keytask__release_watch_fn fn);

// The thread count the configuration asks for.
int keytask__num_of_threads();
// The pool, or null when tasks run on the main thread.
RTApc *keytask__apc();
// Destroys the pool and its bridge now (the bridge's worker is joined) and
// goes back to running every task on the main thread.
void keytask__teardown();
