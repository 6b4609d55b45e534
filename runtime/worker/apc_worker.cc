// A worker of the pool: it takes requests from the queue, runs the copy of
// each request that is still registered, and signals the executed copy to
// the reactor. It ends when its idle time runs out with nothing queued, or
// when it is asked to; the last holder of the shared state releases it.
#include <atomic>
#include <new>

#include "runtime/thread/mt_mutex.h"
#include "runtime/thread/mt_thread.h"
#include "runtime/worker/internal/apc_int.h"
#include "runtime/worker/internal/worker_log.h"
#include "runtime/worker/wqueue.h"

static std::atomic<void (*)(int)> g_worker_hook;
static std::atomic<int> g_live_shared;

void HvApc__set_worker_hook(void (*hook)(int point))
{
    g_worker_hook = hook;
}

int HvApc__live_shared()
{
    return g_live_shared;
}

void apc__release_request(void *item)
{
    auto *request = static_cast<ApcRequest *>(item);
    delete request->copy;
    delete request;
}

ApcShared *apc__shared_new(Reactor *reactor, int size, int idle_timeout)
{
    auto *shared = new (std::nothrow) ApcShared{};
    if (!shared)
        return nullptr;
    shared->mutex = MtMutexCreate(nullptr);
    shared->queue = WQueueCreate(apc__release_request);
    if (!shared->mutex || !shared->queue) {
        MtMutexDestroy(shared->mutex);
        WQueueDestroy(shared->queue);
        delete shared;
        return nullptr;
    }
    shared->reactor = reactor;
    shared->idle_timeout = idle_timeout;
    shared->size = size;
    shared->refs = 1;
    g_live_shared++;
    return shared;
}

void apc__shared_drop(ApcShared *shared)
{
    MtMutexLock(shared->mutex);
    bool last = --shared->refs == 0;
    MtMutexUnLock(shared->mutex);
    if (!last)
        return;
    WQueueDestroy(shared->queue);
    MtMutexDestroy(shared->mutex);
    delete shared;
    g_live_shared--;
}

static const char kMe[] = "HvApc::WorkerThread";

void apc__start_worker_locked(ApcShared *sh, const char *who)
{
    int qlen = WQueueLength(sh->queue);
    if (sh->started < sh->size && sh->idle < qlen) {
        // The new worker's reference is taken for it before it runs.
        sh->refs++;
        MtThread *thread = MtThreadCreate(apc__worker, sh);
        if (thread) {
            MtThreadFree(thread);
            ++sh->started;
            ++sh->idle;
            APC_TOPIC(1,
                      "%s: worker thread created succesfully! (qlen=%d, n_available_threads=%d, nthreads=%d, "
                      "pool_size=%d)",
                      who, qlen, sh->idle, sh->started, sh->size);
        } else {
            sh->refs--;
            APC_TOPIC(2,
                      "%s: failed to create worker thread! (n_available_threads=%d < qlen=%d, nthreads=%d < "
                      "pool_size=%d)",
                      who, sh->idle, qlen, sh->started, sh->size);
            WORKER_DEBUG(0, "%s: cannot create a worker thread", who);
        }
    } else if (sh->started < sh->size) {
        APC_TOPIC(1,
                  "%s: enough threads available, skipping thread creation (qlen=%d <= n_available_threads=%d "
                  "<= nthreads=%d < pool_size=%d)",
                  who, qlen, sh->idle, sh->started, sh->size);
    } else {
        APC_TOPIC(1,
                  "%s: thread pool is full, skipping thread creation (n_available_threads=%d, nthreads=%d, "
                  "pool_size=%d)",
                  who, sh->idle, sh->started, sh->size);
    }
}

// Leaves the pool's counts; entered with the mutex held.
static void leave_locked(ApcShared *shared)
{
    int started = --shared->started;
    int idle = --shared->idle;
    MtMutexUnLock(shared->mutex);
    APC_TOPIC(1, "%s: Exiting (nthreads=%d, navailable=%d).", kMe, started, idle);
    apc__shared_drop(shared);
}

static void call_hook(int point)
{
    if (auto hook = g_worker_hook.load())
        hook(point);
}

// Runs a request's copy and signals it to the reactor, unless the pool is
// gone meanwhile. The reactor is touched only under the mutex and only
// while the pool is open: the pool closes under the same mutex, after which
// its reactor may go.
static void run(ApcShared *shared, ApcRequest *request)
{
    HvApcServant *copy = request->copy;
    unsigned int rid = request->rid;
    call_hook(APC_HOOK_TOOK);
    MtMutexLock(shared->mutex);
    // A request cancelled or timed out meanwhile is skipped.
    bool wanted = !shared->closed && shared->reactor->lookup(rid);
    if (wanted) {
        --shared->idle;
        // A request queued while this worker, already busy with this one,
        // still counted as waiting started no worker: start it now.
        apc__start_worker_locked(shared, kMe);
    }
    MtMutexUnLock(shared->mutex);
    if (!wanted) {
        apc__release_request(request);
        return;
    }
    delete request;
    APC_TOPIC(1, "%s: Executing (srv=0x%p, rid=%d).", kMe, static_cast<void *>(copy), static_cast<int>(rid));
    APC_TOPIC(1, "%s: Before srv->task_handler() (srv=0x%p, rid=%d).", kMe, static_cast<void *>(copy),
              static_cast<int>(rid));
    copy->task_handler();
    APC_TOPIC(1, "%s: After srv->task_handler() (srv=0x%p, rid=%d).", kMe, static_cast<void *>(copy),
              static_cast<int>(rid));
    auto *event = new (std::nothrow) ApcEvent(rid, copy);
    MtMutexLock(shared->mutex);
    ++shared->idle;
    bool signalled = event && !shared->closed && shared->reactor->signal(event);
    MtMutexUnLock(shared->mutex);
    if (!signalled) {
        WORKER_DEBUG(0, "%s: the result of RID %u is dropped: the pool is gone or it cannot be signalled",
                     kMe, rid);
        if (event)
            delete event;
        else
            delete copy;
        return;
    }
    APC_TOPIC(1, "%s: Executed successfully (srv=0x%p, rid=%d).", kMe, static_cast<void *>(copy),
              static_cast<int>(rid));
}

int apc__worker(void *arg)
{
    auto *shared = static_cast<ApcShared *>(arg);
    APC_TOPIC(1, "%s: Started", kMe);
    for (;;) {
        void *item;
        int rc = WQueuePoll(shared->queue, shared->idle_timeout, &item);
        if (rc != 0) {
            APC_TOPIC(1, "%s: Stopping (reason %s). Decreasing thread count.", kMe,
                      rc == 1 ? "TIMEOUT" : "WAIT FAILED");
            call_hook(APC_HOOK_IDLE_LEAVE);
            MtMutexLock(shared->mutex);
            // A request queued before its QueueRequest took this lock counted
            // on this worker, so the worker stays for it.
            if (rc == 1 && WQueueLength(shared->queue) > 0) {
                MtMutexUnLock(shared->mutex);
                continue;
            }
            leave_locked(shared);
            return 0;
        }
        auto *request = static_cast<ApcRequest *>(item);
        APC_TOPIC(1, "%s: Received request 0x%p.", kMe, static_cast<void *>(request));
        if (request->rid == 0) {
            delete request;
            APC_TOPIC(1, "%s: Termination action received.", kMe);
            call_hook(APC_HOOK_END);
            MtMutexLock(shared->mutex);
            leave_locked(shared);
            return 0;
        }
        run(shared, request);
    }
}
