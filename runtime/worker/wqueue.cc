// The blocking queue. Items live in a list under the queue's mutex; the
// event, set so that one waiter wakes, tells pollers that items may be
// there. A poller that finds an item and sees more behind it sets the event
// again, so that every item wakes a waiter.
#include "runtime/worker/wqueue.h"

#include <time.h>

#include <new>

#include "base/container/lst.h"
#include "runtime/thread/mt_event.h"
#include "runtime/thread/mt_mutex.h"
#include "runtime/worker/internal/worker_log.h"

static long long monotonic_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

WQueue *WQueueCreate(WQueueRelease release)
{
    auto *q = new (std::nothrow) WQueue{};
    if (!q) {
        WORKER_DEBUG(0, "WQueueCreate: no memory for the queue");
        return nullptr;
    }
    q->items = lst_create();
    q->mutex = MtMutexCreate(nullptr);
    q->event = MtEventCreatePrivate(0);
    q->release = release;
    if (!q->items || !q->mutex || !q->event) {
        WORKER_DEBUG(0, "WQueueCreate: cannot make the list, the mutex or the event");
        lst_destroy(q->items);
        MtMutexDestroy(q->mutex);
        MtEventDestroy(q->event);
        delete q;
        return nullptr;
    }
    return q;
}

static int wqueue_add(WQueue *q, void *item, bool at_end)
{
    if (!q || MtMutexLock(q->mutex) != 0) {
        WORKER_DEBUG(0, "WQueueInsert: no queue or its lock failed");
        return 0;
    }
    lst_t *grown = at_end ? lst_insert_at_end(q->items, item) : lst_insert_at_start(q->items, item);
    if (grown)
        q->items = grown;
    MtMutexUnLock(q->mutex);
    if (!grown) {
        WORKER_DEBUG(0, "WQueueInsert: no memory for the item");
        return 0;
    }
    MtEventSet(q->event, MT_EVENT_AUTO);
    return 1;
}

int WQueueInsert(WQueue *q, void *item)
{
    return wqueue_add(q, item, true);
}

int WQueueInsertFront(WQueue *q, void *item)
{
    return wqueue_add(q, item, false);
}

int WQueuePoll(WQueue *q, int ms, void **item)
{
    if (!q)
        return -1;
    long long start = ms == -1 ? 0 : monotonic_ms();
    int wait = ms;
    for (;;) {
        int rc = MtEventWait(q->event, wait);
        if (rc == 1)
            return 1;
        if (rc != 0 || MtMutexLock(q->mutex) != 0) {
            WORKER_DEBUG(0, "WQueuePoll: the wait or the lock failed");
            return -1;
        }
        int got = lst_remove_at_start(q->items, item);
        bool more = lst_nelements(q->items) > 0;
        MtMutexUnLock(q->mutex);
        if (got) {
            if (more)
                MtEventSet(q->event, MT_EVENT_AUTO);
            return 0;
        }
        // Another poller was faster: wait again for what is left of the time.
        if (ms == -1)
            continue;
        long long left = ms - (monotonic_ms() - start);
        if (left < 1)
            return 1;
        wait = static_cast<int>(left);
    }
}

int WQueueDelete(WQueue *q, void *item)
{
    if (!q || MtMutexLock(q->mutex) != 0)
        return 0;
    int before = lst_nelements(q->items);
    lst_delete_val_all(q->items, item);
    int left = lst_nelements(q->items);
    if (left == 0)
        MtEventReset(q->event);
    MtMutexUnLock(q->mutex);
    return before - left;
}

int WQueueLength(WQueue *q)
{
    if (!q || MtMutexLock(q->mutex) != 0)
        return -1;
    int n = lst_nelements(q->items);
    MtMutexUnLock(q->mutex);
    return n;
}

// Releases the items of a list taken out of its queue, outside the queue's
// lock, since a release may run code of the items' owners.
static void wqueue_release_all(lst_t *items, WQueueRelease release)
{
    void *item;
    while (lst_remove_at_start(items, &item))
        if (release)
            release(item);
    lst_destroy(items);
}

void WQueueFlush(WQueue *q)
{
    if (!q || MtMutexLock(q->mutex) != 0)
        return;
    lst_t *items = q->items;
    // The next insert makes a new list.
    q->items = nullptr;
    MtEventReset(q->event);
    MtMutexUnLock(q->mutex);
    wqueue_release_all(items, q->release);
}

void WQueueDestroy(WQueue *q)
{
    if (!q)
        return;
    wqueue_release_all(q->items, q->release);
    MtMutexDestroy(q->mutex);
    MtEventDestroy(q->event);
    delete q;
}
