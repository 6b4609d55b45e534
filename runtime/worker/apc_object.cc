// The pool's requests in the reactor: delivery of results and time-outs in
// the reactor's thread, and withdrawal by servant or by group.
#include <new>

#include "runtime/thread/mt_mutex.h"
#include "runtime/worker/HvApc.h"
#include "runtime/worker/TimerSched.h"
#include "runtime/worker/internal/apc_int.h"
#include "runtime/worker/internal/robj_hash.h"
#include "runtime/worker/internal/worker_log.h"

HvApcServant::~HvApcServant() = default;

HvApcServant &HvApcServant::operator=(HvApcServant &other)
{
    group = other.group;
    return *this;
}

const char ApcObject::class_id = 0;

ApcObject::ApcObject(HvApcServant *servant, HvApc *pool) : servant(servant), pool(pool)
{
    // The servant's hash is read under the pool's servant mutex. It is combined with the pool's
    // address and stored once, so it cannot change while registered. Equal servants in different
    // pools hash and compare as distinct.
    MtMutexLock(pool->servant_mutex_);
    unsigned int h = servant->hash();
    MtMutexUnLock(pool->servant_mutex_);
    hash_ = reactor__hash_words({h, reactor__word(pool)});
}

ApcObject::~ApcObject()
{
    // Set when result_handler answers nonzero, or by a group Cancel with delete_servants.
    if (owns_servant)
        delete servant;
}

int ApcObject::compare(RObject *other)
{
    auto *o = static_cast<ApcObject *>(other);
    if (o->pool != pool)
        return 0;
    MtMutexLock(pool->servant_mutex_);
    bool same = *o->servant == *servant;
    MtMutexUnLock(pool->servant_mutex_);
    return same;
}

int ApcObject::signal_handler(REvent *event)
{
    auto *result = static_cast<ApcEvent *>(event);
    // The time-out is dropped first, so it cannot fire for this RID after the result has been
    // delivered.
    pool->timer_->deschedule(HvApc::TimeoutHandler, reactor__rid_pointer(rid));
    MtMutexLock(pool->servant_mutex_);
    *servant = *result->copy;
    MtMutexUnLock(pool->servant_mutex_);
    // Nulling the copy keeps ~ApcEvent from deleting it a second time.
    delete result->copy;
    result->copy = nullptr;
    if (servant->result_handler(TM_WAIT_OK, pool))
        owns_servant = 1;
    // The reactor then unregisters and deletes this object, which deletes the servant only if
    // owns_servant was set.
    return ROBJ_DELETE;
}

ApcEvent::~ApcEvent()
{
    delete copy;
}

// The request was withdrawn while its copy ran.
void ApcEvent::robj_missing_handler()
{
    delete copy;
    copy = nullptr;
}

void HvApc::TimeoutHandler(TimerSched *sched, int delay, void *data)
{
    // data is the RID turned into a pointer. delobj fails when the result was delivered or the
    // request was withdrawn first, and then there is nothing to do.
    auto rid = reactor__pointer_rid(data);
    RObject *found = sched->get_reactor()->delobj(rid);
    if (!found)
        return;
    auto *obj = static_cast<ApcObject *>(found);
    if (obj->servant->result_handler(TM_WAIT_TIMEOUT, obj->pool))
        obj->owns_servant = 1;
    APC_TOPIC(1, "HvApc::TimeoutHandler: APC request timed out (rid=%d timeout=%d)", static_cast<int>(rid),
              delay);
    // Deleted at once: timer handlers run in the reactor's thread, where the result could
    // otherwise be delivered.
    delete obj;
}

static void delete_apc_object(void *obj)
{
    delete static_cast<ApcObject *>(obj);
}

// Deletes a withdrawn request in the reactor's thread, where its result may
// be being delivered.
static void drop_later(Reactor *reactor, ApcObject *obj)
{
    if (!SchedFuncCall(reactor, delete_apc_object, obj))
        WORKER_DEBUG(0, "HvApc::Cancel: cannot queue the deletion of RID %u", obj->rid);
}

int HvApc::Cancel(HvApcServant *servant)
{
    if (!usable() || !servant)
        return 0;
    // The probe matches the request of this pool whose servant compares equal. The caller's
    // servant is not taken over.
    ApcObject probe(servant, this);
    auto *obj = static_cast<ApcObject *>(reactor_->delobj(&probe));
    if (!obj) {
        WORKER_DEBUG(0, "HvApc::Cancel: no such request pending");
        return 0;
    }
    timer_->deschedule(TimeoutHandler, reactor__rid_pointer(obj->rid));
    drop_later(reactor_, obj);
    return 1;
}

int HvApc::Cancel(uint64_t group, int delete_servants)
{
    if (!usable())
        return 0;
    int any = 0;
    HvApcIterator it(this, group);
    while (ApcObject *obj = it.next()) {
        // A request unregistered elsewhere since the walk began is skipped.
        if (!reactor_->delobj(obj->rid))
            continue;
        APC_TOPIC(1, "HvApc::Cancel (group %d): Canceled APC request 0x%p (rid=%d)", static_cast<int>(group),
                  static_cast<void *>(obj), static_cast<int>(obj->rid));
        timer_->deschedule(TimeoutHandler, reactor__rid_pointer(obj->rid));
        // The deferred deletion then deletes the servant too.
        if (delete_servants)
            obj->owns_servant = 1;
        drop_later(reactor_, obj);
        any = 1;
    }
    return any;
}

HvApcIterator::HvApcIterator(HvApc *pool, uint64_t group)
    : RIterator(pool->get_reactor(), &ApcObject::class_id), pool_(pool), group_(group)
{}

ApcObject *HvApcIterator::next()
{
    // Skips requests of other pools and other groups.
    while (RObject *found = RIterator::next()) {
        auto *obj = static_cast<ApcObject *>(found);
        if (obj->pool == pool_ && obj->servant->group == group_)
            return obj;
    }
    return nullptr;
}
