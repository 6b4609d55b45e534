// The crypto locks. OpenSSL 3 locks itself and ignores locking callbacks,
// so the 41 mutexes the older TLS library asked for are made and destroyed
// here only to keep the set-up's shape and its failure paths; nothing hands
// them to the TLS library. All the locks are in-process: a named mutex would
// otherwise also lock a file in the temporary directory.
#include "crypto/util/hvcrypto_mt.h"

#include <atomic>
#include <mutex>

#include "base/debug/debug_gate.h"
#include "crypto/util/internal/hvcrypto_internal.h"
#include "runtime/thread/mt_mutex.h"

#define HVCRYPTO_TOPIC(...) TD_TOPIC_LINE("hvcrypto_init", TD_FREQ_ALL, 0, __VA_ARGS__)
#define HVCRYPTO_DEBUG_LINE(...) TD_DEBUG_LINE(0, __VA_ARGS__)

// Indexed by the HVCRYPTO_* numbers. Each name also labels the mutex made for it and its lock
// trace lines.
const char *const hvcrypto_mtx_names[HVCRYPTO_MTX_COUNT] = {"INIT_FUNCS", "DEBUG", "U_C_MTX"};

namespace {
constexpr int openssl_lock_count = 41;

// setup_lock serializes init and close. The lock calls read only set_up and do not take
// setup_lock.
std::mutex setup_lock;
MtMutex *openssl_locks[openssl_lock_count];
MtMutex *hvcrypto_mtx[HVCRYPTO_MTX_COUNT];
std::atomic<bool> set_up{false};
} // namespace

static MtMutex *in_process_mutex(const char *name)
{
    // Every lock here is made through this call with no path. The TLS library's locks also pass no
    // name.
    return MtMutexCreateInPathWithName(name, nullptr, 0);
}

static void destroy_all(MtMutex **mutexes, int count)
{
    for (int i = 0; i < count; ++i) {
        if (mutexes[i])
            MtMutexDestroy(mutexes[i]);
        // Entries are nulled even when already empty. A repeated destroy, or a destroy after a
        // partial failure, therefore does nothing more.
        mutexes[i] = nullptr;
    }
}

static bool init_openssl_mt()
{
    for (int i = 0; i < openssl_lock_count; ++i) {
        if (!(openssl_locks[i] = in_process_mutex(nullptr))) {
            HVCRYPTO_DEBUG_LINE("init_openssl_mt: failed to create mutex");
            // On a failure, the mutexes made so far are destroyed, so the array is all null again.
            destroy_all(openssl_locks, openssl_lock_count);
            return false;
        }
    }
    return true;
}

static bool hvcrypto_create_mtx()
{
    for (int i = 0; i < HVCRYPTO_MTX_COUNT; ++i) {
        if (!(hvcrypto_mtx[i] = in_process_mutex(hvcrypto_mtx_names[i]))) {
            HVCRYPTO_DEBUG_LINE("hvcrypto_create_mtx: failed to create mutex");
            destroy_all(hvcrypto_mtx, HVCRYPTO_MTX_COUNT);
            return false;
        }
    }
    return true;
}

int hvcrypto_init_mt()
{
    static const char who[] = "hvcrypto_init_mt";
    std::lock_guard<std::mutex> guard(setup_lock);
    HVCRYPTO_TOPIC("%s: entering", who);
    // A second init while set up returns 0 without making anything.
    if (set_up.load())
        return 0;
    if (!init_openssl_mt()) {
        HVCRYPTO_TOPIC("%s: failed to initialize mt openssl", who);
        return -1;
    }
    if (!hvcrypto_create_mtx()) {
        // The TLS library's locks already exist at this point, so they are undone too, keeping the
        // all-or-nothing result.
        destroy_all(openssl_locks, openssl_lock_count);
        HVCRYPTO_TOPIC("%s: failed to create hvcrypto mtx", who);
        return -1;
    }
    // The flag is published last, so a lock call that sees set_up finds every mutex made.
    set_up.store(true);
    return 0;
}

void hvcrypto_close_mt()
{
    std::lock_guard<std::mutex> guard(setup_lock);
    HVCRYPTO_DEBUG_LINE("hvcrypto_close_mt: entering");
    if (!set_up.load())
        return;
    // The flag is cleared before the mutexes go, so later lock calls find none and return 0.
    set_up.store(false);
    destroy_all(openssl_locks, openssl_lock_count);
    destroy_all(hvcrypto_mtx, HVCRYPTO_MTX_COUNT);
}

MtMutex *hvcrypto__mutex(int which)
{
    // Returns null before set-up, and for any number outside 0 to HVCRYPTO_MTX_COUNT - 1.
    if (!set_up.load() || which < 0 || which >= HVCRYPTO_MTX_COUNT)
        return nullptr;
    return hvcrypto_mtx[which];
}

int hvcrypto_lock(int which, const char *file, int line)
{
    MtMutex *m = hvcrypto__mutex(which);
    if (!m)
        return 0;
    // The name is padded to 18 characters in the trace, so lines for different locks align.
    HVCRYPTO_TOPIC("HVCRYPTO_LOCK:%-18s:%d:%s", hvcrypto_mtx_names[which], line, file);
    if (MtMutexLock(m) != 0) {
        HVCRYPTO_DEBUG_LINE("HVCRYPTO_LOCK: failed to lock mutex");
        return -1;
    }
    return 0;
}

int hvcrypto_unlock(int which, const char *file, int line)
{
    MtMutex *m = hvcrypto__mutex(which);
    if (!m)
        return 0;
    HVCRYPTO_TOPIC("HVCRYPTO_UNLOCK:%-18s:%d:%s", hvcrypto_mtx_names[which], line, file);
    if (MtMutexUnLock(m) != 0) {
        HVCRYPTO_DEBUG_LINE("HVCRYPTO_UNLOCK: failed to unlock mutex");
        return -1;
    }
    return 0;
}

int hvcrypto_tls_sched_on_exit(MtExitFunc fn, void *arg)
{
    return set_up.load() ? MtThreadSchedOnExit(fn, arg) : 0;
}

int hvcrypto_tls_desched_on_exit(MtExitFunc fn, void *arg)
{
    return set_up.load() ? MtThreadDeSchedOnExit(fn, arg) : 0;
}
