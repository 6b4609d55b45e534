/*
 * Wraps a pthread key in a malloc'd TlsKey that also keeps its destructor, so Tls_SetVal can turn
 * main-thread values into exit calls. __get_TlsVal builds on both: it makes the key lazily, once
 * per key variable, under the internal mutex, then allocates, fills and stores the calling
 * thread's block through Tls_SetVal.
 */
#include "runtime/thread/tls.h"

#include <cstdlib>
#include <cstring>

#include "runtime/thread/internal/mt_layer.h"
#include "runtime/thread/mt_mutex.h"

TlsKey *Tls_CreateKey(void (*destructor)(void *))
{
    TlsKey *k = static_cast<TlsKey *>(malloc(sizeof(TlsKey)));
    if (k == nullptr)
        return nullptr;
    k->destructor = destructor;
    // The same destructor is given to pthread, so values of threads other than the main one are
    // released when those threads end.
    if (pthread_key_create(&k->key, destructor) != 0) {
        free(k);
        return nullptr;
    }
    return k;
}

int Tls_DeleteKey(TlsKey *k)
{
    if (k == nullptr)
        return -1;
    int rc = pthread_key_delete(k->key);
    // The TlsKey is freed even when pthread_key_delete fails, so the caller must not use k after
    // this call.
    free(k);
    return rc == 0 ? 0 : -1;
}

int Tls_GetVal(TlsKey *k, void **out)
{
    if (k == nullptr)
        return -1;
    if (out != nullptr)
        *out = pthread_getspecific(k->key);
    return 0;
}

int Tls_SetVal(TlsKey *k, void *value)
{
    if (k == nullptr)
        return -1;
    // The old value is read before it is replaced, so its exit call can be withdrawn and the exit
    // calls release only the current value.
    void *old = pthread_getspecific(k->key);
    if (pthread_setspecific(k->key, value) != 0)
        return -1;
    // The main thread ends through process exit, where key destructors do not
    // run: its values are released by its exit calls instead.
    if (k->destructor != nullptr && mt__is_main_thread()) {
        if (old != nullptr)
            mt__thread_desched_release(k->destructor, old);
        if (value != nullptr)
            mt__thread_sched_release(k->key, k->destructor, value);
    }
    return 0;
}

void *__get_TlsVal(TlsKey **keyvar, size_t size, const void *templ)
{
    if (keyvar == nullptr)
        return nullptr;
    // The acquire load pairs with the release store below, and the second load under the mutex
    // makes two racing threads share one key rather than each making its own.
    TlsKey *k = __atomic_load_n(keyvar, __ATOMIC_ACQUIRE);
    if (k == nullptr) {
        if (MtIntMutexLock() != 0)
            return nullptr;
        k = __atomic_load_n(keyvar, __ATOMIC_ACQUIRE);
        if (k == nullptr) {
            k = Tls_CreateKey(free);
            if (k != nullptr)
                __atomic_store_n(keyvar, k, __ATOMIC_RELEASE);
        }
        MtIntMutexUnLock();
        if (k == nullptr)
            return nullptr;
    }
    void *block = pthread_getspecific(k->key);
    if (block != nullptr)
        return block;
    // A zero size still allocates one byte, so the block is non-null and marks the variable as
    // made; memcpy then copies nothing.
    block = calloc(1, size == 0 ? 1 : size);
    if (block == nullptr)
        return nullptr;
    if (templ != nullptr)
        memcpy(block, templ, size);
    if (Tls_SetVal(k, block) != 0) {
        free(block);
        return nullptr;
    }
    return block;
}
