// The bridge's life: creation with its own environment or reactor when none
// is given, the worker thread that runs the reactor's loop, the stop that
// reaches the main thread through the termination trigger, and destruction.
#include "runtime/worker/RTComm.h"

#include <atomic>

#include "base/container/lst.h"
#include "runtime/loop/event_trigger.h"
#include "runtime/loop/events.h"
#include "runtime/thread/mt_mutex.h"
#include "runtime/thread/mt_thread.h"
#include "runtime/worker/Reactor.h"
#include "runtime/worker/internal/robj_hash.h"
#include "runtime/worker/internal/rtcomm_int.h"
#include "runtime/worker/internal/worker_log.h"

static std::atomic<void (*)(RTComm *)> g_exit_hook;

void RTComm__set_exit_hook(void (*hook)(RTComm *comm))
{
    g_exit_hook = hook;
}

RTComm::RTComm(fwd_env *env, Reactor *reactor) : reactor_(reactor), env_(env)
{
    if (!env_) {
        env_ = fwd_env_init();
        owns_env_ = true;
    }
    if (!reactor_) {
        reactor_ = Reactor_create();
        owns_reactor_ = true;
    }
    mutex_ = MtMutexCreate(nullptr);
    if (!env_ || !reactor_ || !mutex_) {
        WORKER_DEBUG(0, "RTComm::RTComm: cannot make the environment, the reactor or the mutex");
        if (owns_env_)
            fwd_env_destroy(env_);
        if (owns_reactor_)
            delete reactor_;
        MtMutexDestroy(mutex_);
        throw RTCommException();
    }
    term_trigger_ = T_event_new_trigger_id();
}

static void wake_up(void *) {}

// Stops the loop and queues an empty call, so that a loop waiting for an
// event wakes up and sees the stop.
static void stop_loop(Reactor *reactor, RTComm *comm)
{
    reactor->stop_mainloop();
    SchedFuncCall(reactor, wake_up, comm);
}

RTComm::~RTComm()
{
    // The worker is joined before anything it uses goes, so it never raises
    // a trigger on an environment that is gone. A bridge destroyed while its
    // worker runs stops it first; its stop callback is then not called.
    if (thread_) {
        if (!reactor_->IsStopped())
            stop_loop(reactor_, this);
        MtThreadJoin(thread_, nullptr);
        // Calls queued for the reactor's thread after its loop ended run
        // here, now that no other thread runs the reactor.
        while (reactor_->poll(0) == 0) {
        }
    }
    T_event_del_trigger_e(env_, term_trigger_, term_handler, this);
    RIterator handlers(reactor_, &RTCommObject::class_id);
    while (RObject *found = handlers.next()) {
        auto *obj = static_cast<RTCommObject *>(found);
        if (obj->comm != this || !reactor_->delobj(obj->rid))
            continue;
        T_event_del_trigger_e(env_, obj->trigger, handler_trigger, reactor__rid_pointer(obj->rid));
        delete obj;
    }
    release_pending(-1);
    lst_destroy(pending_);
    MtThreadFree(thread_);
    if (owns_reactor_)
        delete reactor_;
    if (owns_env_)
        fwd_env_destroy(env_);
    MtMutexDestroy(mutex_);
}

int RTComm::worker(void *arg)
{
    auto *comm = static_cast<RTComm *>(arg);
    comm->reactor_->mainloop(2);
    if (auto hook = g_exit_hook.load())
        hook(comm);
    T_event_raise_trigger_e(comm->env_, comm->term_trigger_, comm);
    return 0;
}

int RTComm::term_handler(fwd_env *env, int trigger, void *, void *opaque)
{
    auto *comm = static_cast<RTComm *>(opaque);
    T_event_del_trigger_e(env, trigger, term_handler, comm);
    if (comm->stop_callback_)
        comm->stop_callback_(comm, comm->stop_data_);
    return 0;
}

int RTComm::start()
{
    if (thread_) {
        WORKER_DEBUG(0, "RTComm::start: the worker runs already");
        return 0;
    }
    if (T_event_set_trigger_e(env_, term_trigger_, term_handler, this) != 0) {
        WORKER_DEBUG(0, "RTComm::start: cannot install the termination trigger");
        return 0;
    }
    thread_ = MtThreadCreateEx(worker, this, 0);
    if (!thread_) {
        WORKER_DEBUG(0, "RTComm::start: cannot create the worker thread");
        T_event_del_trigger_e(env_, term_trigger_, term_handler, this);
        return 0;
    }
    return 1;
}

void RTComm::stop(RTCommStopFunc callback, void *data)
{
    stop_callback_ = callback;
    stop_data_ = data;
    stop_loop(reactor_, this);
}

void RTComm__call_in_reactor_thread(RTComm *comm, void (*function)(void *), void *data)
{
    if (!comm->thread_) {
        function(data);
        return;
    }
    if (!SchedFuncCall(comm->reactor_, function, data))
        WORKER_DEBUG(0, "RTComm__call_in_reactor_thread: cannot queue the call; it is dropped");
}

RTComm *RTComm_create(fwd_env *env, Reactor *reactor)
{
    return new RTComm(env, reactor);
}

int RTComm_start(RTComm *comm)
{
    return comm->start();
}

void RTComm_stop(RTComm *comm, RTCommStopFunc callback, void *data)
{
    comm->stop(callback, data);
}

void RTComm_destroy(RTComm *comm)
{
    delete comm;
}

Reactor *RTComm_get_reactor(RTComm *comm)
{
    return comm->get_reactor();
}

fwd_env *RTComm_get_env(RTComm *comm)
{
    return comm->get_env();
}
