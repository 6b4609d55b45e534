// The work pool in front of an event environment: tasks run in the worker
// threads of a pool on the bridge's reactor (runtime/worker/HvApc.h), and
// their results reach the main thread through the bridge
// (runtime/worker/RTComm.h). Everything here is called in the main thread,
// and an RTApc is destroyed before its bridge.
#pragma once

#include "runtime/worker/HvApc.h"

class RTApc;
class RTComm;
struct RTApc_impl;

// A task queued through RTApc; as HvApcServant, with its result handler
// running in the main thread.
class RTApcServant {
public:
    RTApcServant() = default;
    RTApcServant(const RTApcServant &) = default;
    virtual ~RTApcServant();
    virtual void task_handler() = 0;
    // Nonzero lets RTApc delete the servant.
    virtual int result_handler(TmWaitResult result, RTApc *apc) = 0;
    virtual bool operator==(const RTApcServant &other) const = 0;
    virtual unsigned int hash() = 0;
    virtual RTApcServant *clone() = 0;
    // Copies the results; the base copies nothing.
    virtual RTApcServant &operator=(RTApcServant &other);
};

class RTApc {
public:
    RTApc(RTComm *comm, int n_thr, int timeout);
    ~RTApc();
    RTApc(const RTApc &) = delete;
    RTApc &operator=(const RTApc &) = delete;
    bool usable() const;

    // 1 when queued (the caller keeps the servant until its result handler
    // answers nonzero); 0 when an equal request is pending or it cannot be
    // queued.
    int QueueRequest(RTApcServant *servant, int timeout = -1);
    // 1 when the pending request was withdrawn before its result left the
    // pool; its result handler is then not called.
    int Cancel(RTApcServant *servant);
    int GetNumThreads();
    void SetNumThreads(int n);

private:
    RTApc_impl *impl_;
};
