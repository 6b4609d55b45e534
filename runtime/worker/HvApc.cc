// The pool: its making and tear-down, queueing a request, starting workers
// on demand, groups and the pool size.
#include "runtime/worker/HvApc.h"

#include <new>

#include "runtime/thread/mt_mutex.h"
#include "runtime/worker/TimerSched.h"
#include "runtime/worker/internal/apc_int.h"
#include "runtime/worker/internal/robj_hash.h"
#include "runtime/worker/internal/worker_log.h"
#include "runtime/worker/wqueue.h"

// With n_thr of 0 or less, shared_ stays null, so usable() is false and every public method
// returns at once.
HvApc::HvApc(Reactor *reactor, int n_thr, int timeout) : reactor_(reactor)
{
    static const char me[] = "HvApc::HvApc";
    APC_TOPIC(1, "%s: called (n_thr=%d, timeout=%d)", me, n_thr, timeout);
    if (n_thr <= 0) {
        APC_TOPIC(2, "%s: n_thr=%d! returning...", me, n_thr);
        WORKER_DEBUG(0, "%s: the pool size %d leaves the pool unusable", me, n_thr);
        return;
    }
    timer_ = new (std::nothrow) TimerSched(reactor);
    servant_mutex_ = MtMutexCreate(nullptr);
    ApcShared *shared = apc__shared_new(reactor, n_thr, timeout);
    // Any part that fails undoes the others; shared_ is set only at the end, so a usable pool
    // always has its timer and its servant mutex.
    if (!timer_ || !timer_->usable() || !servant_mutex_ || !shared) {
        APC_TOPIC(2, "%s: failed to create mtx! returning...", me);
        WORKER_DEBUG(0, "%s: cannot make the timer, the mutexes or the queue", me);
        delete timer_;
        timer_ = nullptr;
        MtMutexDestroy(servant_mutex_);
        servant_mutex_ = nullptr;
        if (shared)
            apc__shared_drop(shared);
        return;
    }
    shared_ = shared;
}

HvApc::~HvApc()
{
    // An unusable pool already freed its parts in the constructor.
    if (!usable())
        return;
    // Requests still registered are withdrawn (their servants stay the
    // callers'): their results would reach a pool that is gone. Their
    // time-outs go with the timer service below.
    RIterator it(reactor_, &ApcObject::class_id);
    while (RObject *found = it.next()) {
        auto *obj = static_cast<ApcObject *>(found);
        // Only this pool's objects are taken, and only when delobj still finds them registered.
        if (obj->pool == this && reactor_->delobj(obj->rid))
            delete obj;
    }
    // Flushed before the end requests go in, so the flush cannot remove them.
    WQueueFlush(shared_->queue);
    // Counted under the mutex, every worker gets its end: one leaving on its
    // idle time-out either left already or finds an end when it looks again.
    MtMutexLock(shared_->mutex);
    shared_->closed = true;
    for (int i = 0; i < shared_->started; ++i) {
        // A request with rid 0 and no servant is the end marker; one is queued per started worker,
        // e.g. three started gives three ends.
        auto *end = new (std::nothrow) ApcRequest{0, nullptr};
        if (!end || !WQueueInsert(shared_->queue, end)) {
            WORKER_DEBUG(0, "HvApc::~HvApc: cannot ask a worker to end");
            delete end;
        }
    }
    MtMutexUnLock(shared_->mutex);
    // Dropped rather than freed, since workers that outlive the pool still use it.
    apc__shared_drop(shared_);
    delete timer_;
    MtMutexDestroy(servant_mutex_);
}

int HvApc::QueueRequest(HvApcServant *servant, int timeout, int at_end)
{
    return queue_request(servant, timeout, at_end, 0);
}

int apc__queue_owned(HvApc *pool, HvApcServant *servant, int timeout)
{
    return pool->queue_request(servant, timeout, 1, 1);
}

int HvApc::queue_request(HvApcServant *servant, int timeout, int at_end, int owned)
{
    static const char me[] = "HvApc::QueueRequest";
    if (!usable() || !servant) {
        // An owned servant is deleted even on refusal, keeping the rule that the pool owns it from
        // this call on.
        if (owned)
            delete servant;
        return 0;
    }
    auto *obj = new (std::nothrow) ApcObject(servant, this);
    if (obj)
        obj->owns_servant = owned;
    else if (owned)
        delete servant;
    unsigned int rid = obj ? reactor_->regobj(obj) : 0;
    if (rid == 0) {
        APC_TOPIC(1, "%s: r->lookup returned true", me);
        WORKER_DEBUG(0, "%s: an equal request is pending, or no memory", me);
        delete obj;
        return 0;
    }
    APC_TOPIC(1, "%s: rid=%d", me, static_cast<int>(rid));
    // The worker runs this clone; the caller's servant stays with the registered object for the
    // result.
    HvApcServant *copy = servant->clone();
    APC_TOPIC(1, "%s: copy_srv=%p", me, static_cast<void *>(copy));
    auto *request = copy ? new (std::nothrow) ApcRequest{rid, copy} : nullptr;
    WQueue *queue = shared_->queue;
    if (!request || !(at_end ? WQueueInsert(queue, request) : WQueueInsertFront(queue, request))) {
        WORKER_DEBUG(0, "%s: cannot clone or queue the request", me);
        // Unregisters and deletes the object, so an equal request can be queued later.
        delete reactor_->delobj(rid);
        delete copy;
        delete request;
        return 0;
    }
    APC_TOPIC(1, "%s: request submitted (rid=%d)", me, static_cast<int>(rid));
    MtMutexLock(shared_->mutex);
    // A worker is started only once the request is queued, so a new worker finds work waiting.
    apc__start_worker_locked(shared_, me);
    MtMutexUnLock(shared_->mutex);
    if (timeout != -1)
        timer_->schedule(timeout, TimeoutHandler, reactor__rid_pointer(rid));
    return 1;
}

uint64_t HvApc::NewGroup()
{
    if (!usable())
        return 0;
    MtMutexLock(shared_->mutex);
    // group_ starts at 1, so the first call returns 2; the mutex keeps numbers unique across
    // threads.
    uint64_t group = ++group_;
    MtMutexUnLock(shared_->mutex);
    return group;
}

void HvApc::SetNumThreads(int n)
{
    if (!usable() || n < 1) {
        WORKER_DEBUG(0, "HvApc::SetNumThreads: refused pool size %d", n);
        return;
    }
    MtMutexLock(shared_->mutex);
    // Growing only raises the limit; workers start on demand. Shrinking from 5 started to 3 queues
    // 2 end markers; with 3 or fewer started none is queued.
    if (n < shared_->size) {
        // As many workers as the pool has above the new size are asked to end.
        for (int extra = shared_->started - n; extra > 0; --extra) {
            auto *end = new (std::nothrow) ApcRequest{0, nullptr};
            if (!end || !WQueueInsert(shared_->queue, end)) {
                WORKER_DEBUG(0, "HvApc::SetNumThreads: cannot ask a worker to end");
                delete end;
            }
        }
    }
    shared_->size = n;
    MtMutexUnLock(shared_->mutex);
}

int HvApc::GetNumThreads()
{
    if (!usable())
        return 0;
    MtMutexLock(shared_->mutex);
    int n = shared_->size;
    MtMutexUnLock(shared_->mutex);
    return n;
}

int HvApc__started(HvApc *apc)
{
    // No usable() check here: shared_ must be non-null, so only a usable pool may be passed.
    MtMutexLock(apc->shared_->mutex);
    int n = apc->shared_->started;
    MtMutexUnLock(apc->shared_->mutex);
    return n;
}

int HvApc__idle(HvApc *apc)
{
    MtMutexLock(apc->shared_->mutex);
    int n = apc->shared_->idle;
    MtMutexUnLock(apc->shared_->mutex);
    return n;
}
