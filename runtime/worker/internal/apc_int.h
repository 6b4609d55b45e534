// The pool's registered requests, its events and queued requests, shared by
// the pool's sources, with test seams.
#pragma once

#include <cstdint>

#include "runtime/worker/HvApc.h"
#include "runtime/worker/Reactor.h"

// A pending request, registered in the reactor: equal to another of the
// same pool whose servant is equal. Its hash is taken once, when it is
// made, so results copied into the servant later cannot change it.
class ApcObject : public RObject {
public:
    ApcObject(HvApcServant *servant, HvApc *pool);
    ~ApcObject() override;
    int signal_handler(REvent *event) override;
    unsigned int hash() override { return hash_; }
    int compare(RObject *other) override;
    const void *_classID() override { return &class_id; }
    const char *className() override { return "ApcObject"; }

    static const char class_id;
    HvApcServant *servant;
    HvApc *pool;
    int owns_servant = 0;

private:
    unsigned int hash_;
};

// A worker's result: the request's RID and the executed copy, which the
// event owns until the result is delivered.
class ApcEvent : public REvent {
public:
    ApcEvent(unsigned int rid, HvApcServant *copy) : REvent(rid, nullptr), copy(copy) {}
    ~ApcEvent() override;
    void robj_missing_handler() override;

    HvApcServant *copy;
};

// An item of the pool's queue; RID 0 asks the worker that takes it to end.
struct ApcRequest {
    unsigned int rid;
    HvApcServant *copy;
};
void apc__release_request(void *request);

// What the pool shares with its workers. The pool and each worker hold a
// reference; whoever drops the last one releases it, so neither the pool's
// tear-down nor a leaving worker can free it under the other. Once the pool
// is gone (closed), workers no longer touch its reactor.
struct ApcShared {
    MtMutex *mutex; // guards everything below, and the pool's group counter
    WQueue *queue;
    Reactor *reactor;
    int idle_timeout;
    int refs;
    int size;    // the pool size
    int started; // worker threads started
    int idle;    // worker threads waiting for work
    bool closed;
};
ApcShared *apc__shared_new(Reactor *reactor, int size, int idle_timeout);
void apc__shared_drop(ApcShared *shared);
// Queues a servant that the pool then owns (see HvApc::queue_request).
int apc__queue_owned(HvApc *pool, HvApcServant *servant, int timeout);

// A worker thread; it owns one reference to the shared state.
int apc__worker(void *shared);
// With the mutex held: starts a worker when the pool is below its size and
// fewer workers wait than requests are queued. `who` names the caller in
// the lines written.
void apc__start_worker_locked(ApcShared *shared, const char *who);

// Walks the requests of one pool and one group.
class HvApcIterator : public RIterator {
public:
    HvApcIterator(HvApc *pool, uint64_t group);
    ApcObject *next();
    void start() { pos_ = 0; }

private:
    HvApc *pool_;
    uint64_t group_;
};

// Test seams: a call made by a worker, before it takes the pool's lock, at
// these points; the pools' state blocks still alive; a pool's counters.
enum : int {
    APC_HOOK_IDLE_LEAVE = 0, // its idle time ran out
    APC_HOOK_END = 1,        // it was asked to end
    APC_HOOK_TOOK = 2,       // it took a request from the queue
};
void HvApc__set_worker_hook(void (*hook)(int point));
int HvApc__live_shared();
int HvApc__started(HvApc *apc);
int HvApc__idle(HvApc *apc);
