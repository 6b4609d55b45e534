// RTApc: each request is an RTApcObject registered in the bridge's reactor
// with a result handler of its own on the bridge. The pool runs a clone of
// it; the clone's result handler sends a copy of the results to the main
// thread, where they are copied into the caller's servant before its
// result handler runs.
#include "runtime/worker/RTApc.h"

#include <new>

#include "runtime/worker/HvApc.h"
#include "runtime/worker/RTComm.h"
#include "runtime/worker/internal/apc_int.h"
#include "runtime/worker/internal/robj_hash.h"
#include "runtime/worker/internal/rtapc_int.h"
#include "runtime/worker/internal/rtcomm_int.h"
#include "runtime/worker/internal/worker_log.h"

RTApcServant::~RTApcServant() = default;

RTApcServant &RTApcServant::operator=(RTApcServant &)
{
    return *this;
}

RTCntrServant::~RTCntrServant()
{
    if (owns_inner)
        delete inner;
}

bool RTCntrServant::operator==(const HvApcServant &other) const
{
    return *inner == *static_cast<const RTCntrServant &>(other).inner;
}

HvApcServant *RTCntrServant::clone()
{
    RTApcServant *copy = inner->clone();
    if (!copy)
        return nullptr;
    auto *c = new (std::nothrow) RTCntrServant(copy, apc, trigger, comm, true);
    if (!c)
        delete copy;
    return c;
}

HvApcServant &RTCntrServant::operator=(HvApcServant &other)
{
    HvApcServant::operator=(other);
    *inner = *static_cast<RTCntrServant &>(other).inner;
    return *this;
}

static void release_result(void *data)
{
    auto *res = static_cast<RTApcResult *>(data);
    delete res->out;
    delete res;
}

int RTCntrServant::result_handler(TmWaitResult result, HvApc *)
{
    // The copy travels on its own, so this servant can go with its request
    // in the reactor's thread whatever the main thread does.
    RTApcServant *out = inner->clone();
    if (out)
        *out = *inner;
    auto *res = out ? new (std::nothrow) RTApcResult{result, out} : nullptr;
    if (!res) {
        WORKER_DEBUG(0, "RTCntrServant::result_handler: no memory for the result of trigger %d", trigger);
        delete out;
    } else {
        comm->trigger_with_destr(trigger, res, release_result);
    }
    return 1;
}

const char RTApcObject::class_id = 0;

RTApcObject::RTApcObject(RTApcServant *servant, RTApc *apc) : servant(servant), apc(apc)
{
    hash_ = reactor__hash_words({servant->hash(), reactor__word(apc)});
}

RTApcObject::~RTApcObject()
{
    delete holder;
}

int RTApcObject::compare(RObject *other)
{
    auto *o = static_cast<RTApcObject *>(other);
    return o->apc == apc && *o->servant == *servant;
}

RTApc::RTApc(RTComm *comm, int n_thr, int timeout) : impl_(new RTApc_impl{comm, nullptr})
{
    impl_->pool = new (std::nothrow) HvApc(comm->get_reactor(), n_thr, timeout);
}

bool RTApc::usable() const
{
    return impl_->pool && impl_->pool->usable();
}

// The result of one request, in the main thread.
static int deliver(RTComm *comm, int, void *data, void *opaque)
{
    auto *res = static_cast<RTApcResult *>(data);
    auto rid = reactor__pointer_rid(opaque);
    auto *obj = static_cast<RTApcObject *>(comm->get_reactor()->delobj(rid));
    if (!obj) {
        release_result(res);
        return 0;
    }
    RTApcServant *servant = obj->servant;
    RTApc *apc = obj->apc;
    TmWaitResult result = res->result;
    if (result == TM_WAIT_OK)
        *servant = *res->out;
    release_result(res);
    comm->deregister_handler(deliver, opaque);
    delete obj;
    // Last, as the handler may destroy the RTApc.
    if (servant->result_handler(result, apc))
        delete servant;
    return 0;
}

int RTApc::QueueRequest(RTApcServant *servant, int timeout)
{
    static const char me[] = "RTApc::QueueRequest";
    if (!usable() || !servant)
        return 0;
    RTComm *comm = impl_->comm;
    Reactor *reactor = comm->get_reactor();
    auto *obj = new (std::nothrow) RTApcObject(servant, this);
    unsigned int rid = obj ? reactor->regobj(obj) : 0;
    if (rid == 0) {
        WORKER_DEBUG(0, "%s: an equal request is pending, or no memory", me);
        delete obj;
        return 0;
    }
    int trigger = 0;
    if (!comm->register_handler(&trigger, deliver, reactor__rid_pointer(rid))) {
        WORKER_DEBUG(0, "%s: cannot register the result handler", me);
        delete reactor->delobj(rid);
        return 0;
    }
    obj->holder = new (std::nothrow) RTCntrServant(servant, this, trigger, comm, false);
    HvApcServant *clone = obj->holder ? obj->holder->clone() : nullptr;
    if (!clone || !apc__queue_owned(impl_->pool, clone, timeout)) {
        WORKER_DEBUG(0, "%s: cannot clone or queue the request", me);
        comm->deregister_handler(deliver, reactor__rid_pointer(rid));
        delete reactor->delobj(rid);
        return 0;
    }
    return 1;
}

int RTApc::Cancel(RTApcServant *servant)
{
    if (!usable() || !servant)
        return 0;
    RTComm *comm = impl_->comm;
    Reactor *reactor = comm->get_reactor();
    RTApcObject probe(servant, this);
    auto *obj = static_cast<RTApcObject *>(reactor->lookup(&probe));
    // The holder finds the clone in the pool; the pool deletes the clone
    // with its request.
    if (!obj || !impl_->pool->Cancel(obj->holder)) {
        WORKER_DEBUG(0, "RTApc::Cancel: no pending request for the servant");
        return 0;
    }
    reactor->delobj(obj->rid);
    comm->deregister_handler(deliver, reactor__rid_pointer(obj->rid));
    delete obj;
    return 1;
}

int RTApc::GetNumThreads()
{
    return usable() ? impl_->pool->GetNumThreads() : 0;
}

void RTApc::SetNumThreads(int n)
{
    if (usable())
        impl_->pool->SetNumThreads(n);
}

static void delete_pool(void *pool)
{
    delete static_cast<HvApc *>(pool);
}

RTApc::~RTApc()
{
    RTComm *comm = impl_->comm;
    Reactor *reactor = comm->get_reactor();
    RIterator it(reactor, &RTApcObject::class_id);
    while (RObject *found = it.next()) {
        auto *obj = static_cast<RTApcObject *>(found);
        if (obj->apc != this || !reactor->delobj(obj->rid))
            continue;
        comm->deregister_handler(deliver, reactor__rid_pointer(obj->rid));
        delete obj;
    }
    // The pool goes in the reactor's thread, where its results are
    // delivered; results that still come find their handlers gone.
    if (impl_->pool)
        RTComm__call_in_reactor_thread(comm, delete_pool, impl_->pool);
    delete impl_;
}
