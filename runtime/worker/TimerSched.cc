// TimerSched: each timer is a TimerObject registered in the reactor, with
// an entry {RID, reactor} in the timer thread's heap. When the entry falls
// due the thread signals the RID, and the object runs the handler in the
// reactor's thread.
#include "runtime/worker/TimerSched.h"

#include <new>

#include "runtime/worker/internal/robj_hash.h"
#include "runtime/worker/internal/timer_int.h"
#include "runtime/worker/internal/worker_log.h"

const char TimerObject::class_id = 0;

int TimerObject::signal_handler(REvent *)
{
    // A periodic timer is armed again before its handler runs, so the
    // handler's own time does not stretch the period.
    bool rearmed = kind == TIMER_PERIODIC && timer__add(rid, reactor, delay) == 0;
    handler(sched, delay, data);
    return rearmed ? ROBJ_DONE : ROBJ_DELETE;
}

int TimerObject::destroy_handler()
{
    timer__remove(rid, reactor);
    return 1;
}

unsigned int TimerObject::hash()
{
    return reactor__hash_words(
        {reinterpret_cast<uintptr_t>(handler), reactor__word(data), reactor__word(sched)});
}

int TimerObject::compare(RObject *other)
{
    auto *o = static_cast<TimerObject *>(other);
    return o->handler == handler && o->data == data && o->sched == sched;
}

TimerSched::TimerSched(Reactor *reactor) : reactor_(reactor)
{
    usable_ = reactor && timer__attach() == 0;
}

TimerSched::~TimerSched()
{
    // Its timers go first: none of them may fire into a handler that would
    // be given this TimerSched after it is gone.
    if (usable_) {
        deschedule_all();
        timer__detach();
    }
}

static void delete_timer_object(void *obj)
{
    delete static_cast<TimerObject *>(obj);
}

int TimerSched::do_schedule(int delay, TimerHandler handler, void *data, int kind)
{
    if (!usable_)
        return 0;
    auto *obj = new (std::nothrow) TimerObject(delay, kind, handler, data, this);
    unsigned int rid = obj ? reactor_->regobj(obj) : 0;
    if (rid == 0) {
        WORKER_DEBUG(0, "TimerSched::do_schedule: cannot register the timer");
        delete obj;
        return 0;
    }
    TIMER_TOPIC(1, "TimerSched::do_schedule: tobj %p RID %d handler %p opaq %p reactor %p",
                static_cast<void *>(obj), static_cast<int>(rid), reinterpret_cast<void *>(handler), data,
                static_cast<void *>(reactor_));
    if (timer__add(rid, reactor_, delay) != 0) {
        WORKER_DEBUG(0, "TimerSched::do_schedule: cannot arm the timer of RID %u", rid);
        if (reactor_->delobj(rid))
            SchedFuncCall(reactor_, delete_timer_object, obj);
        return 0;
    }
    return 1;
}

// Removes the heap entry of a timer taken out of the reactor and deletes it,
// when deferred in the reactor's thread, where its handler may be running.
static void drop_timer(Reactor *reactor, TimerObject *obj, bool defer)
{
    timer__remove(obj->rid, reactor);
    TIMER_TOPIC(1, "TimerSched::do_deschedule: tobj %p RID %d handler %p opaq %p reactor %p",
                static_cast<void *>(obj), static_cast<int>(obj->rid), reinterpret_cast<void *>(obj->handler),
                obj->data, static_cast<void *>(reactor));
    if (!defer)
        delete obj;
    else if (!SchedFuncCall(reactor, delete_timer_object, obj))
        WORKER_DEBUG(0, "TimerSched::do_deschedule: cannot queue the deletion of RID %u", obj->rid);
}

int TimerSched::do_deschedule(TimerHandler handler, void *data)
{
    if (!usable_)
        return 0;
    TimerObject probe(0, 0, handler, data, this);
    auto *obj = static_cast<TimerObject *>(reactor_->delobj(&probe));
    if (!obj)
        return 0;
    drop_timer(reactor_, obj, true);
    return 1;
}

int TimerSched::schedule(int delay, TimerHandler handler, void *data)
{
    do_deschedule(handler, data);
    return do_schedule(delay, handler, data, TIMER_ONE_SHOT);
}

int TimerSched::periodic_schedule(int delay, TimerHandler handler, void *data)
{
    do_deschedule(handler, data);
    return do_schedule(delay, handler, data, TIMER_PERIODIC);
}

int TimerSched::reschedule(int delay, TimerHandler handler, void *data)
{
    return schedule(delay, handler, data);
}

int TimerSched::deschedule(TimerHandler handler, void *data)
{
    return do_deschedule(handler, data);
}

// Removes this TimerSched's timers with the handler (every one for null).
// The walk reads the objects it finds, so it runs where none of them can be
// deleted meanwhile: in the reactor's thread or while no thread runs it.
static int take_timers(TimerSched *sched, Reactor *reactor, TimerHandler handler, bool defer)
{
    int rc = 1;
    RIterator it(reactor, &TimerObject::class_id);
    while (RObject *found = it.next()) {
        auto *obj = static_cast<TimerObject *>(found);
        if (obj->sched != sched || (handler && obj->handler != handler))
            continue;
        if (reactor->delobj(obj->rid))
            drop_timer(reactor, obj, defer);
        else
            rc = 0;
    }
    return rc;
}

int TimerSched::deschedule(TimerHandler handler)
{
    return usable_ ? take_timers(this, reactor_, handler, true) : 0;
}

int TimerSched::deschedule_all()
{
    return usable_ ? take_timers(this, reactor_, nullptr, false) : 0;
}

TimerSched *TimerSched_create(Reactor *reactor)
{
    auto *sched = new (std::nothrow) TimerSched(reactor);
    if (sched && !sched->usable()) {
        delete sched;
        return nullptr;
    }
    return sched;
}

void TimerSched_destroy(TimerSched *sched)
{
    delete sched;
}

Reactor *TimerSched_get_reactor(TimerSched *sched)
{
    return sched->get_reactor();
}

int TimerSched_schedule(TimerSched *sched, int delay, TimerHandler handler, void *data)
{
    return sched->schedule(delay, handler, data);
}

int TimerSched_periodic_schedule(TimerSched *sched, int delay, TimerHandler handler, void *data)
{
    return sched->periodic_schedule(delay, handler, data);
}

int TimerSched_reschedule(TimerSched *sched, int delay, TimerHandler handler, void *data)
{
    return sched->reschedule(delay, handler, data);
}

int TimerSched_deschedule(TimerSched *sched, TimerHandler handler, void *data)
{
    return sched->deschedule(handler, data);
}

int TimerSched_deschedule_all(TimerSched *sched)
{
    return sched->deschedule_all();
}
