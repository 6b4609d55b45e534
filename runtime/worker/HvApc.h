// The work pool: tasks (servants) run in worker threads of a pool that
// grows on demand up to its size and shrinks when threads stay idle. A
// request may carry a time-out, after which its result handler is told so
// instead. Result handlers run in the thread of the pool's reactor.
//
// The pool is destroyed in its reactor's thread, or while no thread runs
// the reactor, and before the reactor; not from one of its own result
// handlers.
#pragma once

#include <cstdint>

struct ApcShared;
struct MtMutex;
class HvApc;
class Reactor;
class TimerSched;

// The outcome passed to result handlers.
enum TmWaitResult : int { TM_WAIT_OK = 0, TM_WAIT_TIMEOUT = 1 };

// A task. The pool runs a clone() of the caller's servant in a worker
// thread and copies its results back into the caller's servant with
// operator= before the result handler runs. operator==, hash() and
// operator= are called one at a time, under the pool's servant mutex.
class HvApcServant {
public:
    HvApcServant() = default;
    HvApcServant(const HvApcServant &) = default;
    virtual ~HvApcServant();
    // Runs in a worker thread, on the clone.
    virtual void task_handler() = 0;
    // Runs in the reactor's thread; nonzero lets the pool delete the
    // servant.
    virtual int result_handler(TmWaitResult result, HvApc *apc) = 0;
    // True when the two are the same request.
    virtual bool operator==(const HvApcServant &other) const = 0;
    virtual unsigned int hash() = 0;
    // The copy that a worker runs.
    virtual HvApcServant *clone() = 0;
    // Copies the results back from the copy; the base copies the group.
    virtual HvApcServant &operator=(HvApcServant &other);

    uint64_t group = 1;
};

class HvApc {
public:
    // n_thr: the pool size, at least 1 (else the pool is unusable); timeout:
    // how many milliseconds a worker stays idle before it ends (-1: never).
    HvApc(Reactor *reactor, int n_thr, int timeout);
    virtual ~HvApc();
    HvApc(const HvApc &) = delete;
    HvApc &operator=(const HvApc &) = delete;
    bool usable() const { return shared_ != nullptr; }

    // Queues the servant (the caller keeps it) at the end or the front; with
    // a timeout other than -1 the result handler is told TM_WAIT_TIMEOUT
    // when no result came within that many milliseconds. 1 when queued, 0
    // when an equal request is pending or it cannot be queued.
    int QueueRequest(HvApcServant *servant, int timeout = -1, int at_end = 1);
    // Withdraws the pending request equal to the servant; its result
    // handler is not called. 1 when there was one.
    int Cancel(HvApcServant *servant);
    // Withdraws every request of the group, deleting the servants when
    // asked; 1 when any was. Called in the reactor's thread.
    int Cancel(uint64_t group, int delete_servants);
    // A new group number: 2, 3, ...
    uint64_t NewGroup();
    // A larger size lets the pool grow further; a smaller one ends as many
    // workers as it has above the new size.
    void SetNumThreads(int n);
    int GetNumThreads();
    Reactor *get_reactor() { return reactor_; }

    // The time-out of a request: its timer's handler, in the reactor's
    // thread.
    static void TimeoutHandler(TimerSched *sched, int delay, void *data);

private:
    friend class ApcObject;
    friend int HvApc__started(HvApc *apc);
    friend int HvApc__idle(HvApc *apc);
    friend int apc__queue_owned(HvApc *pool, HvApcServant *servant, int timeout);
    // owned: the pool owns the servant from this call on, and deletes it
    // with its request or at once when it cannot be queued.
    int queue_request(HvApcServant *servant, int timeout, int at_end, int owned);

    // The mutex, queue and counters, shared with the workers, which may
    // outlive the pool.
    ApcShared *shared_ = nullptr;
    uint64_t group_ = 1; // guarded by the shared mutex
    Reactor *reactor_;
    TimerSched *timer_ = nullptr;
    MtMutex *servant_mutex_ = nullptr;
};
