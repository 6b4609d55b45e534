// The process-wide timer thread: a heap of due times, each entry naming a
// RID and its reactor. The thread sleeps until the earliest entry is due,
// then signals that RID's reactor; arming an earlier timer wakes it so that
// it computes its wait again.
#include <math.h>
#include <time.h>

#include <atomic>
#include <cstdlib>

#include "base/container/heap.h"
#include "runtime/thread/mt_event.h"
#include "runtime/thread/mt_mutex.h"
#include "runtime/thread/mt_thread.h"
#include "runtime/worker/internal/robj_hash.h"
#include "runtime/worker/internal/timer_int.h"
#include "runtime/worker/internal/worker_log.h"

namespace {

// Made by the first TimerSched and released by the last, both under the
// critical section, which also guards count: the last one joins the thread
// before it releases the rest, so a new first one always starts afresh.
struct TimerShared {
    int count; // live TimerSched objects
    MtEvent *wake;
    MtMutex *heap_mutex; // guards heap and stop
    heap_t *heap;
    MtThread *thread;
    bool stop;
};

TimerShared g_timer;
std::atomic<void (*)()> g_exit_hook;
std::atomic<int> g_threads_started;
std::atomic<double (*)()> g_clock;

} // namespace

void TimerSched__set_exit_hook(void (*hook)())
{
    g_exit_hook = hook;
}

int TimerSched__threads_started()
{
    return g_threads_started;
}

void TimerSched__set_clock(double (*now_ms)())
{
    g_clock = now_ms;
}

// Due times run on the monotonic clock, so a change of the time of day
// neither delays nor hastens a timer.
static double now_ms()
{
    if (auto clock = g_clock.load())
        return clock();
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

unsigned int timer__entry_hash(const void *entry, intptr_t)
{
    auto *e = static_cast<const TimerEntry *>(entry);
    return reactor__hash_words({e->rid, reactor__word(e->reactor)});
}

static int entry_cmp(const void *stored, const void *searched, intptr_t)
{
    auto *a = static_cast<const TimerEntry *>(stored);
    auto *b = static_cast<const TimerEntry *>(searched);
    return a->rid == b->rid && a->reactor == b->reactor ? 0 : 1;
}

static void release_shared()
{
    MtThreadFree(g_timer.thread);
    MtMutexDestroy(g_timer.heap_mutex);
    heap_destroy(g_timer.heap);
    MtEventDestroy(g_timer.wake);
    g_timer = TimerShared{};
}

static int timer_thread(void *)
{
    for (;;) {
        MtEventReset(g_timer.wake);
        MtMutexLock(g_timer.heap_mutex);
        if (g_timer.stop) {
            MtMutexUnLock(g_timer.heap_mutex);
            break;
        }
        int wait = -1;
        double due;
        while (heap_top(g_timer.heap, &due)) {
            double now = now_ms();
            if (due > now) {
                // Rounded up, so the thread wakes when the entry is due, not
                // just before.
                wait = static_cast<int>(ceil(due - now));
                TIMER_TOPIC(1, "TimerWorker : new timeout %d", wait);
                break;
            }
            auto *entry = static_cast<TimerEntry *>(heap_pop(g_timer.heap, nullptr));
            entry->reactor->signal(entry->rid, nullptr);
            TIMER_TOPIC(1, "TimerWorker : time now %f expiration %f", now, due);
            free(entry);
        }
        MtMutexUnLock(g_timer.heap_mutex);
        MtEventWait(g_timer.wake, wait);
    }
    if (auto hook = g_exit_hook.load())
        hook();
    return 0;
}

int timer__attach()
{
    if (MtBeginCS() != 0)
        return -1;
    if (g_timer.count == 0) {
        g_timer.wake = MtEventCreate(nullptr);
        g_timer.heap_mutex = MtMutexCreate(nullptr);
        g_timer.heap = heap_create(timer__entry_hash, entry_cmp, free);
        if (g_timer.wake && g_timer.heap_mutex && g_timer.heap)
            g_timer.thread = MtThreadCreateEx(timer_thread, nullptr, 0);
        if (!g_timer.thread) {
            WORKER_DEBUG(0, "timer__attach: cannot make the timer thread or its state");
            release_shared();
            MtEndCS();
            return -1;
        }
        g_threads_started++;
    }
    g_timer.count++;
    MtEndCS();
    return 0;
}

void timer__detach()
{
    MtBeginCS();
    if (--g_timer.count == 0) {
        MtMutexLock(g_timer.heap_mutex);
        g_timer.stop = true;
        MtMutexUnLock(g_timer.heap_mutex);
        MtEventSet(g_timer.wake, MT_EVENT_MANUAL);
        // The thread takes no lock but the heap's, so it can leave while
        // this one holds the critical section.
        MtThreadJoin(g_timer.thread, nullptr);
        release_shared();
    }
    MtEndCS();
}

int timer__add(unsigned int rid, Reactor *reactor, int delay)
{
    auto *entry = static_cast<TimerEntry *>(malloc(sizeof(TimerEntry)));
    if (!entry) {
        WORKER_DEBUG(0, "timer__add: no memory for the entry");
        return -1;
    }
    *entry = TimerEntry{rid, reactor};
    MtMutexLock(g_timer.heap_mutex);
    int rc = heap_insert(g_timer.heap, now_ms() + delay, entry);
    // A new earliest entry shortens the thread's wait.
    if (rc == 0 && heap_top(g_timer.heap, nullptr) == entry)
        MtEventSet(g_timer.wake, MT_EVENT_MANUAL);
    MtMutexUnLock(g_timer.heap_mutex);
    if (rc != 0) {
        WORKER_DEBUG(0, "timer__add: cannot add the entry for RID %u", rid);
        free(entry);
        return -1;
    }
    return 0;
}

int timer__remove(unsigned int rid, Reactor *reactor)
{
    TimerEntry probe{rid, reactor};
    MtMutexLock(g_timer.heap_mutex);
    void *stored = heap_lookup(g_timer.heap, &probe, nullptr);
    bool earliest = stored && heap_top(g_timer.heap, nullptr) == stored;
    int removed = stored ? heap_delete(g_timer.heap, &probe) : 0;
    if (earliest)
        MtEventSet(g_timer.wake, MT_EVENT_MANUAL);
    MtMutexUnLock(g_timer.heap_mutex);
    return removed;
}
