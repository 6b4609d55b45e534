// The reactor's loop: one event at a time from the queue to its object's
// handler, which runs with the reactor's mutex released; the handler's
// answer then decides what becomes of the object and of the event.
#include "base/container/idtable.h"
#include "base/container/lst.h"
#include "runtime/thread/mt_mutex.h"
#include "runtime/worker/Reactor.h"
#include "runtime/worker/internal/reactor_ctx.h"
#include "runtime/worker/internal/worker_log.h"
#include "runtime/worker/wqueue.h"

int Reactor::poll(int ms)
{
    if (!usable())
        return -1;
    void *item;
    int rc = WQueuePoll(queue_, ms, &item);
    if (rc != 0) {
        REACTOR_TOPIC(1, "Reactor::poll : exiting (1) ... rc %d", rc);
        return rc;
    }
    auto *event = static_cast<REvent *>(item);
    if (MtMutexLock(mutex_) != 0) {
        WORKER_DEBUG(0, "Reactor::poll: lock failed; event for RID %u dropped", event->rid);
        reactor__release_event(event);
        return 0;
    }
    REACTOR_TOPIC(1, "Reactor::poll: received event for RID %d", static_cast<int>(event->rid));
    RObjectCTX *ctx = record_locked(event->rid);
    if (!ctx) {
        MtMutexUnLock(mutex_);
        REACTOR_TOPIC(1, "Reactor::poll: object for RID %d not found", static_cast<int>(event->rid));
        event->robj_missing_handler();
        reactor__release_event(event);
        return 0;
    }
    if (ctx->suspended) {
        lst_t *held = lst_insert_at_end(ctx->held, event);
        if (held)
            ctx->held = held;
        MtMutexUnLock(mutex_);
        if (!held) {
            WORKER_DEBUG(0, "Reactor::poll: no memory to hold an event for RID %u; dropped", event->rid);
            reactor__release_event(event);
        }
        return 0;
    }
    RObject *obj = ctx->obj;
    MtMutexUnLock(mutex_);

    int result = obj->signal_handler(event);
    if (result == ROBJ_KEEP_EVENT)
        return 0;
    if (result == ROBJ_REQUEUE && WQueueInsert(queue_, event))
        return 0;
    if (result == ROBJ_UNREGISTER || result == ROBJ_DELETE) {
        // Whoever unregisters an object owns it: when another thread took it
        // out meanwhile, it is that thread's to delete.
        lst_t *held = nullptr;
        RObject *taken = nullptr;
        if (MtMutexLock(mutex_) == 0) {
            taken = unregister_locked(event->rid, &held);
            MtMutexUnLock(mutex_);
        }
        reactor__release_events(held);
        if (taken && result == ROBJ_DELETE)
            delete taken;
    }
    reactor__release_event(event);
    return 0;
}

int Reactor::mainloop(int mode)
{
    while (!IsStopped()) {
        if (mode == 1 && NumObjects() == 0)
            return IsStopped() ? 3 : 2;
        if (poll(-1) == -1)
            return 1;
    }
    return 3;
}

void Reactor::stop_mainloop()
{
    stopped_ = true;
}

int Reactor::IsStopped()
{
    return stopped_ ? 1 : 0;
}
