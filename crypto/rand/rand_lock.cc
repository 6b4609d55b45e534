// The generator lock and the external entropy hook it guards.
#include <cstdlib>

#include "crypto/rand/fwrand.h"
#include "crypto/rand/internal/rand_lock.h"
#include "runtime/thread/mt_mutex.h"

static MtMutex *g_rand_mtx;
static fwrand_hook_fn entropy_hook;

void create_rand_mutex()
{
    MtBeginCS();
    if (!g_rand_mtx) {
        // In-process only: a named mutex would otherwise also lock a file.
        // Recursive, so that an entropy hook that calls back into the
        // generator cannot deadlock it.
        g_rand_mtx = MtMutexCreateInPathWithName("halvorn_rand_mutex", nullptr, MT_MUTEX_RECURSIVE);
        if (!g_rand_mtx)
            RAND_DEBUG("%s: failed to create mutex", "create_rand_mutex");
        else
            atexit(destroy_rand_mutex);
    }
    MtEndCS();
}

void destroy_rand_mutex()
{
    MtBeginCS();
    if (g_rand_mtx)
        MtMutexDestroy(g_rand_mtx);
    g_rand_mtx = nullptr;
    MtEndCS();
}

bool rand__lock(const char *who)
{
    if (!g_rand_mtx)
        create_rand_mutex();
    if (!g_rand_mtx) {
        RAND_DEBUG("%s: Failed to create mutex.", who);
        return false;
    }
    if (MtMutexLock(g_rand_mtx) != 0) {
        RAND_DEBUG("%s: Failed to lock mutex.", who);
        return false;
    }
    return true;
}

void rand__unlock()
{
    MtMutexUnLock(g_rand_mtx);
}

void fwrand_sethook(fwrand_hook_fn hook)
{
    if (!g_rand_mtx)
        create_rand_mutex();
    if (!g_rand_mtx) {
        RAND_DEBUG("%s: Failed to create mutex", "fwrand_sethook");
        return;
    }
    if (!rand__lock("fwrand_sethook"))
        return;
    entropy_hook = hook;
    rand__unlock();
}

int rand__call_hook(unsigned char *buf, int size)
{
    if (!rand__lock("rand_add_external_source"))
        return -1;
    int n = entropy_hook ? entropy_hook(buf, size) : -1;
    rand__unlock();
    return n;
}
