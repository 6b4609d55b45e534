// The base behaviour of registered objects and events, and the scheduled
// call: an object whose one event runs a function in the reactor's thread.
#include <new>

#include "base/container/hash.h"
#include "runtime/worker/Reactor.h"
#include "runtime/worker/internal/robj_hash.h"
#include "runtime/worker/internal/worker_log.h"

// Hashes at most eight words, ignoring any beyond the eighth; each counts at full width, so two
// words hash 16 bytes where pointers are 8 bytes wide.
unsigned int reactor__hash_words(std::initializer_list<uintptr_t> words)
{
    uintptr_t buf[8];
    int n = 0;
    for (uintptr_t w : words)
        if (n < 8)
            buf[n++] = w;
    return hash_bytevalue(buf, static_cast<intptr_t>(n * sizeof(uintptr_t)));
}

const char RObject::class_id = 0;

RObject::~RObject() = default;

// The default answer makes the reactor's poll unregister the object and, when poll itself took it
// out, delete it.
int RObject::signal_handler(REvent *)
{
    return ROBJ_DELETE;
}

int RObject::destroy_handler()
{
    return 1;
}

unsigned int RObject::hash()
{
    return reactor__hash_words({reactor__word(this)});
}

// The default identity is the address: only the object itself compares equal.
int RObject::compare(RObject *other)
{
    return other == this;
}

const void *RObject::_classID()
{
    return &class_id;
}

const char *RObject::className()
{
    return "RObject";
}

int RObject::classVer()
{
    return 1;
}

REvent::~REvent() = default;

void REvent::robj_missing_handler() {}

int REvent::destroy_handler()
{
    return 1;
}

namespace {

// One pending call; equal to another with the same function and data, so
// that a call is pending at most once.
class SchedFuncObject : public RObject {
public:
    SchedFuncObject(SchedFunc function, void *data) : function_(function), data_(data) {}
    // Answering ROBJ_DELETE removes the call after it ran, so the same function and data can be
    // scheduled again.
    int signal_handler(REvent *) override
    {
        function_(data_);
        return ROBJ_DELETE;
    }
    unsigned int hash() override
    {
        return reactor__hash_words({reinterpret_cast<uintptr_t>(function_), reactor__word(data_)});
    }
    int compare(RObject *other) override
    {
        auto *o = static_cast<SchedFuncObject *>(other);
        return o->function_ == function_ && o->data_ == data_;
    }
    const void *_classID() override { return &class_id; }
    const char *className() override { return "SchedFuncObject"; }

    static const char class_id;

private:
    SchedFunc function_;
    void *data_;
};

const char SchedFuncObject::class_id = 0;

} // namespace

// Returns 1 once the call is queued, else 0 with nothing left registered; an equal call still
// pending makes regobj return 0, so it is not queued twice.
int SchedFuncCall(Reactor *reactor, SchedFunc function, void *data)
{
    auto *obj = new (std::nothrow) SchedFuncObject(function, data);
    if (!obj) {
        WORKER_DEBUG(0, "SchedFuncCall: no memory for the call");
        return 0;
    }
    unsigned int rid = reactor->regobj(obj);
    if (rid == 0) {
        WORKER_DEBUG(0, "SchedFuncCall: the call is pending already or cannot be registered");
        delete obj;
        return 0;
    }
    // When the event cannot be queued, the object is taken back out and deleted so that no call
    // stays registered without an event to run it.
    if (!reactor->signal(rid, nullptr)) {
        WORKER_DEBUG(0, "SchedFuncCall: cannot queue the call");
        delete reactor->delobj(rid);
        return 0;
    }
    return 1;
}
