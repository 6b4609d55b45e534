/*
 * Holds the process-wide layer state, which is built once through pthread_once, either on first
 * use or during static initialisation. It also provides the locks made from that state: a
 * recursive critical section, an internal mutex that serialises layer bookkeeping such as the
 * unique-number counter, and the thread-record key whose destructor runs a thread's exit calls.
 */
#include "runtime/thread/internal/mt_layer.h"

#include "runtime/thread/mt_mutex.h"
#include "runtime/thread/mt_thread.h"

static MtLayer layer;
static pthread_once_t layer_once = PTHREAD_ONCE_INIT;

static void mt_layer_init()
{
    layer.cs = mt__mutex_new_in_process(MT_MUTEX_RECURSIVE);
    layer.internal = mt__mutex_new_in_process(0);
    layer.have_thread_key = pthread_key_create(&layer.thread_key, ThreadHandlerKeyDestructor) == 0;
    layer.main_thread_id = pthread_self();
    layer.uniq_counter = 0;
}

MtLayer &mt__layer_ready()
{
    pthread_once(&layer_once, mt_layer_init);
    return layer;
}

// Settles the layer before main so that the main thread is the one recorded.
[[maybe_unused]] static const bool layer_started = (mt__layer_ready(), true);

int MtStartup()
{
    return 0;
}

void MtCleanup() {}

int MtBeginCS()
{
    MtLayer &l = mt__layer_ready();
    // If the critical section could not be made at init, it is built here on demand. The
    // compare-exchange lets only one racing thread install its mutex; the loser destroys its own
    // copy and then locks the winner's.
    if (__atomic_load_n(&l.cs, __ATOMIC_ACQUIRE) == nullptr) {
        MtMutex *cs = mt__mutex_new_in_process(MT_MUTEX_RECURSIVE);
        if (cs == nullptr)
            return -1;
        MtMutex *expected = nullptr;
        if (!__atomic_compare_exchange_n(&l.cs, &expected, cs, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
            MtMutexDestroy(cs);
        }
    }
    return MtMutexLock(l.cs);
}

int MtEndCS()
{
    MtLayer &l = mt__layer_ready();
    MtMutex *cs = __atomic_load_n(&l.cs, __ATOMIC_ACQUIRE);
    return cs == nullptr ? -1 : MtMutexUnLock(cs);
}

int MtIntMutexLock()
{
    MtLayer &l = mt__layer_ready();
    return l.internal == nullptr ? -1 : MtMutexLock(l.internal);
}

int MtIntMutexUnLock()
{
    MtLayer &l = mt__layer_ready();
    return l.internal == nullptr ? -1 : MtMutexUnLock(l.internal);
}

int MtIntMutexTryLock()
{
    MtLayer &l = mt__layer_ready();
    return l.internal == nullptr ? -1 : MtMutexTryLock(l.internal);
}

int MtGetUniqID(int *out)
{
    if (out == nullptr)
        return -1;
    if (MtIntMutexLock() != 0)
        return -1;
    // The counter is read and advanced under the internal mutex, so concurrent callers get
    // distinct values; the first call yields 0.
    int value = mt__layer_ready().uniq_counter++;
    MtIntMutexUnLock();
    *out = value;
    return value;
}
