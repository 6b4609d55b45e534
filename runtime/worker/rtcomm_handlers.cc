// The bridge's handlers: each is an object registered in the reactor under
// a trigger number of its own. A raise carries the data with its release
// function and stays in the bridge's list until the main thread takes it,
// so that data raised for a handler that goes away is released, not lost.
#include <new>

#include "base/container/lst.h"
#include "runtime/loop/event_trigger.h"
#include "runtime/thread/mt_mutex.h"
#include "runtime/worker/RTComm.h"
#include "runtime/worker/internal/robj_hash.h"
#include "runtime/worker/internal/rtcomm_int.h"
#include "runtime/worker/internal/worker_log.h"

const char RTCommObject::class_id = 0;

unsigned int RTCommObject::hash()
{
    return reactor__hash_words(
        {reinterpret_cast<uintptr_t>(handler), reactor__word(opaque), reactor__word(comm)});
}

int RTCommObject::compare(RObject *other)
{
    auto *o = static_cast<RTCommObject *>(other);
    return o->handler == handler && o->opaque == opaque && o->comm == comm;
}

int RTComm::register_handler(int *trigger, RTCommHandler handler, void *opaque)
{
    int number = T_event_new_trigger_id();
    auto *obj = new (std::nothrow) RTCommObject(handler, opaque, this, number);
    unsigned int rid = obj ? reactor_->regobj(obj) : 0;
    if (rid == 0) {
        WORKER_DEBUG(0, "RTComm::register_handler: the handler is registered already, or no memory");
        delete obj;
        return 0;
    }
    if (T_event_set_trigger_e(env_, number, handler_trigger, reactor__rid_pointer(rid)) != 0) {
        WORKER_DEBUG(0, "RTComm::register_handler: cannot install trigger %d", number);
        delete reactor_->delobj(rid);
        return 0;
    }
    *trigger = number;
    return 1;
}

static void delete_handler_object(void *obj)
{
    delete static_cast<RTCommObject *>(obj);
}

int RTComm::deregister_handler(RTCommHandler handler, void *opaque)
{
    RTCommObject probe(handler, opaque, this, 0);
    RObject *found = reactor_->lookup(&probe);
    auto *obj = found ? static_cast<RTCommObject *>(reactor_->delobj(found->rid)) : nullptr;
    if (!obj) {
        WORKER_DEBUG(0, "RTComm::deregister_handler: no such handler");
        return 0;
    }
    T_event_del_trigger_e(env_, obj->trigger, handler_trigger, reactor__rid_pointer(obj->rid));
    release_pending(obj->trigger);
    RTComm__call_in_reactor_thread(this, delete_handler_object, obj);
    return 1;
}

void RTComm::release_pending(int trigger)
{
    lst_t *taken = nullptr;
    MtMutexLock(mutex_);
    lst_node_t *node = lst_first(pending_);
    while (node) {
        lst_node_t *next = lst_next(node);
        auto *raise = static_cast<RTCommRaise *>(lst_data(node));
        if (trigger == -1 || raise->trigger == trigger) {
            lst_delete(pending_, node);
            taken = lst_insert_at_end(taken, raise);
        }
        node = next;
    }
    MtMutexUnLock(mutex_);
    void *item;
    while (lst_remove_at_start(taken, &item)) {
        auto *raise = static_cast<RTCommRaise *>(item);
        if (raise->release)
            raise->release(raise->data);
        delete raise;
    }
    lst_destroy(taken);
}

int RTComm::trigger_with_destr(int trigger, void *data, RTCommRelease release)
{
    auto *raise = new (std::nothrow) RTCommRaise{this, trigger, data, release};
    MtMutexLock(mutex_);
    lst_t *grown = raise ? lst_insert_at_end(pending_, raise) : nullptr;
    if (grown)
        pending_ = grown;
    // Raised under the bridge's mutex, so that a deregistration, which
    // releases what is pending after removing the trigger, sees every raise
    // that succeeded.
    bool raised = grown && T_event_raise_trigger_e(env_, trigger, raise) == 0;
    if (grown && !raised)
        lst_delete_val_one(pending_, raise);
    MtMutexUnLock(mutex_);
    if (!raised) {
        WORKER_DEBUG(0, "RTComm::trigger: cannot raise trigger %d", trigger);
        delete raise;
        if (release)
            release(data);
        return 0;
    }
    return 1;
}

int RTComm::trigger(int trigger, void *data)
{
    return trigger_with_destr(trigger, data, nullptr);
}

int RTComm::handler_trigger(fwd_env *, int trigger, void *data, void *opaque)
{
    auto *raise = static_cast<RTCommRaise *>(data);
    RTComm *comm = raise->comm;
    // Raises are released by the bridge only after their trigger's handler
    // was removed, so one delivered here is still in the list.
    MtMutexLock(comm->mutex_);
    lst_delete_val_one(comm->pending_, raise);
    MtMutexUnLock(comm->mutex_);
    RObject *found = comm->reactor_->lookup(reactor__pointer_rid(opaque));
    if (found && found->_classID() == &RTCommObject::class_id) {
        auto *obj = static_cast<RTCommObject *>(found);
        obj->handler(comm, trigger, raise->data, obj->opaque);
    } else if (raise->release) {
        raise->release(raise->data);
    }
    delete raise;
    return 0;
}

int RTComm_register_handler(RTComm *comm, int *trigger, RTCommHandler handler, void *opaque)
{
    return comm->register_handler(trigger, handler, opaque);
}

int RTComm_deregister_handler(RTComm *comm, RTCommHandler handler, void *opaque)
{
    return comm->deregister_handler(handler, opaque);
}

int RTComm_trigger(RTComm *comm, int trigger, void *data)
{
    return comm->trigger(trigger, data);
}

int RTComm_trigger_with_destr(RTComm *comm, int trigger, void *data, RTCommRelease release)
{
    return comm->trigger_with_destr(trigger, data, release);
}
