// Thread-local storage keys and the lazily made per-thread variables.
#pragma once

#include <pthread.h>

#include <cstddef>

struct TlsKey {
    void (*destructor)(void *);
    pthread_key_t key;
};

TlsKey *Tls_CreateKey(void (*destructor)(void *));
int Tls_DeleteKey(TlsKey *k);
int Tls_GetVal(TlsKey *k, void **out);
int Tls_SetVal(TlsKey *k, void *value);

// The calling thread's block of `size` bytes for the static key pointer at
// keyvar (which starts null): made on first use in each thread, zero-filled,
// or a copy of the template when one is given. Null when the key or the block
// cannot be made.
void *__get_TlsVal(TlsKey **keyvar, size_t size, const void *templ);
