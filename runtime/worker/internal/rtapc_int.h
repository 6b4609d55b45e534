// The objects behind RTApc, shared by its source and its tests.
#pragma once

#include "runtime/worker/RTApc.h"
#include "runtime/worker/Reactor.h"

class HvApc;

struct RTApc_impl {
    RTComm *comm;
    HvApc *pool;
};

// The pool's servant for one RTApc request: it forwards the task, equality,
// hash and results to an inner RTApcServant. The caller's request is held
// in one that does not own its inner servant (the holder, also the probe
// that finds the request in the pool); the pool owns a clone that owns a
// clone of the caller's servant.
class RTCntrServant : public HvApcServant {
public:
    RTCntrServant(RTApcServant *inner, RTApc *apc, int trigger, RTComm *comm, bool owns_inner)
        : inner(inner), apc(apc), trigger(trigger), comm(comm), owns_inner(owns_inner)
    {}
    ~RTCntrServant() override;
    void task_handler() override { inner->task_handler(); }
    // In the reactor's thread: hands a copy of the inner servant, with its
    // results, to the main thread through the result trigger.
    int result_handler(TmWaitResult result, HvApc *pool) override;
    bool operator==(const HvApcServant &other) const override;
    unsigned int hash() override { return inner->hash(); }
    HvApcServant *clone() override;
    HvApcServant &operator=(HvApcServant &other) override;

    RTApcServant *inner;
    RTApc *apc;
    int trigger;
    RTComm *comm;
    bool owns_inner;
};

// What the result trigger carries.
struct RTApcResult {
    TmWaitResult result;
    RTApcServant *out; // the inner servant's copy with its results
};

// One pending request in the reactor, touched only by the main thread:
// equal to another of the same RTApc whose servant is equal.
class RTApcObject : public RObject {
public:
    RTApcObject(RTApcServant *servant, RTApc *apc);
    ~RTApcObject() override;
    unsigned int hash() override { return hash_; }
    int compare(RObject *other) override;
    const void *_classID() override { return &class_id; }
    const char *className() override { return "RTApcObject"; }

    static const char class_id;
    RTApcServant *servant;
    RTCntrServant *holder = nullptr;
    RTApc *apc;

private:
    unsigned int hash_;
};
