// The calling thread's generator: prepared on first use (and anew in a
// child after a fork), topped up with fresh entropy every hour.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <mutex>

#include "crypto/rand/drbg.h"
#include "crypto/rand/fwrand.h"
#include "crypto/rand/internal/drbg_state.h"
#include "crypto/rand/internal/rand_lock.h"
#include "crypto/rand/internal/rand_store_internal.h"
#include "crypto/rand/internal/rand_test_seam.h"
#include "crypto/rand/internal/rand_thread.h"
#include "crypto/rand/rand_store.h"

namespace {
constexpr time_t collection_age = 3600;
constexpr uint64_t caller_credit = 100;

thread_local rand_thread me;
// The process id, renewed in a child by the fork handler (any fork, not
// only the run-time's hv_fork), and the one the generators last saw:
// another one means this is a child, which must not repeat its parent's
// bytes.
std::atomic<pid_t> this_process{0};
std::atomic<pid_t> last_process{0};
std::once_flag fork_handler_once;

// Marks the thread busy for the length of one public call.
class busy_guard {
public:
    explicit busy_guard(const char *who) : entered_(!me.busy)
    {
        if (entered_)
            me.busy = true;
        else
            RAND_DEBUG("%s: called again from inside the random generator", who);
    }
    ~busy_guard()
    {
        if (entered_)
            me.busy = false;
    }
    bool entered() const { return entered_; }

private:
    bool entered_;
};
} // namespace

rand_thread::~rand_thread()
{
    hash_drbg_dealloc(drbg);
}

rand_thread &rand__thread()
{
    return me;
}

// Each reseed's fresh bytes become the next stored seed.
static void save_seed(unsigned char *seed, int len)
{
    fwrand_write_seed(seed, len, 1);
}

static void on_fork_child()
{
    this_process.store(getpid());
}

static pid_t process_identity()
{
    std::call_once(fork_handler_once, [] {
        this_process.store(getpid());
        pthread_atfork(nullptr, nullptr, on_fork_child);
    });
    return this_process.load();
}

static int prepare_thread()
{
    pid_t process = process_identity();
    // Read first: a write on every call would make the threads contend for
    // the value.
    if (last_process.load() != process && last_process.exchange(process) != process) {
        RAND_DEBUG("is_initialized: new process or forked");
        me.ready = false;
    }
    if (me.ready)
        return 0;
    drbg_st *fresh = hash_drbg_init(save_seed);
    if (!fresh)
        return -1;
    hash_drbg_dealloc(me.drbg);
    me.drbg = fresh;
    time_t now = time(nullptr);
    bool collected = false;
    if (now - rand__get_collection_time() > collection_age) {
        rand__collect_entropy(true);
        collected = true;
    }
    if (rand__add_seedfile(me.drbg) != 0 && !collected)
        rand__collect_entropy(true);
    if (hash_drbg_explicit_reseed(me.drbg) != 0) {
        rand__collect_entropy(true);
        if (hash_drbg_explicit_reseed(me.drbg) != 0)
            return -1;
    }
    me.ready = true;
    me.last_collection = now;
    return 0;
}

int fwrand_gen(void *buf, int len)
{
    busy_guard busy("fwrand_gen");
    if (!busy.entered() || !buf || len < 0)
        return -1;
    if (!me.ready) {
        if (is_nexal() && !hvprng_nexal_is_initialized())
            RAND_DEBUG("The PRNG nexal file was not initialized properly");
        else if (!is_nexal() && !hvprng_is_initialized())
            RAND_DEBUG("The PRNG was not initialized properly");
    }
    if (prepare_thread() != 0)
        return -1;
    if (time(nullptr) - me.last_collection > collection_age)
        rand__collect_entropy(false);
    return hash_drbg_gen(me.drbg, buf, static_cast<size_t>(len)) == 0 ? 0 : -1;
}

void fwrand_seed(const void *bytes, int len)
{
    busy_guard busy("fwrand_seed");
    if (!busy.entered())
        return;
    prepare_thread();
    if (bytes && len > 0)
        hash_drbg_add_sample(me.drbg, bytes, static_cast<size_t>(len),
                             static_cast<uint64_t>(len) * caller_credit);
}

int fwrand_add_seed(const void *bytes, int len)
{
    if (!bytes || len <= 0) {
        RAND_DEBUG("%s: Got empty seed.", "fwrand_add_seed");
        return -1;
    }
    fwrand_seed(bytes, len);
    busy_guard busy("fwrand_add_seed");
    if (!busy.entered())
        return -1;
    return hash_drbg_explicit_reseed(me.drbg);
}

drbg_st *hvprng__thread_drbg()
{
    return me.drbg;
}

void hvprng__reset_thread()
{
    hash_drbg_dealloc(me.drbg);
    me.drbg = nullptr;
    me.ready = false;
    me.last_collection = 0;
    me.collection_pending = false;
}
