// The bridge between an event environment, run by the main thread, and a
// reactor run by one worker thread: work done in the reactor's thread hands
// its results to handlers in the main thread by raising triggers of the
// environment (runtime/loop/event_trigger.h).
#pragma once

#include <exception>

struct fwd_env;
struct lst_t;
struct MtMutex;
struct MtThread;
class Reactor;
class RTComm;

// handler(bridge, trigger number, raised data, handler data), in the main
// thread; the handler owns the data it gets.
typedef int (*RTCommHandler)(RTComm *comm, int trigger, void *data, void *opaque);
// callback(bridge, stop data), in the main thread once the worker's loop
// has ended.
typedef void (*RTCommStopFunc)(RTComm *comm, void *data);
typedef void (*RTCommRelease)(void *data);

class RTCommException : public std::exception {
public:
    const char *what() const noexcept override { return "RTCommException"; }
};

class RTComm {
public:
    // A null environment or reactor makes one that the bridge owns; failure
    // to make either throws RTCommException. A bridge that owns its
    // environment is destroyed after that environment's loop has returned,
    // not from one of its callbacks.
    RTComm(fwd_env *env, Reactor *reactor);
    ~RTComm();
    RTComm(const RTComm &) = delete;
    RTComm &operator=(const RTComm &) = delete;

    // Starts the worker thread, which runs the reactor's loop; 1, or 0 when
    // the thread cannot be made or runs already. Destroying the bridge joins
    // the worker (stopping it first when it still runs).
    int start();
    // Stops the reactor's loop; callback(comm, data) then runs in the main
    // thread.
    void stop(RTCommStopFunc callback, void *data);
    // Takes a new trigger number for the handler (returned through
    // *trigger); 1, or 0 when the same handler and data are registered.
    int register_handler(int *trigger, RTCommHandler handler, void *opaque);
    // 1, or 0 when no such handler is registered. Raises still pending for
    // it reach their release function instead.
    int deregister_handler(RTCommHandler handler, void *opaque);
    // From any thread: 1 when raised. Raised data reaches the handler or,
    // when the handler is gone before it runs, the release function. When
    // the raise fails, trigger_with_destr releases the data at once.
    int trigger(int trigger, void *data);
    int trigger_with_destr(int trigger, void *data, RTCommRelease release);
    Reactor *get_reactor() { return reactor_; }
    fwd_env *get_env() { return env_; }

private:
    friend void RTComm__call_in_reactor_thread(RTComm *comm, void (*function)(void *), void *data);
    static int worker(void *arg);
    static int term_handler(fwd_env *env, int trigger, void *data, void *opaque);
    static int handler_trigger(fwd_env *env, int trigger, void *data, void *opaque);
    // Takes the raises pending for a trigger (every trigger: -1) out of the
    // list and releases their data.
    void release_pending(int trigger);

    Reactor *reactor_ = nullptr;
    fwd_env *env_ = nullptr;
    bool owns_reactor_ = false;
    bool owns_env_ = false;
    int term_trigger_ = 0;
    RTCommStopFunc stop_callback_ = nullptr;
    void *stop_data_ = nullptr;
    MtThread *thread_ = nullptr;
    MtMutex *mutex_ = nullptr; // guards pending_
    lst_t *pending_ = nullptr; // raises not yet delivered
};

// The same for callers that do not use the class.
RTComm *RTComm_create(fwd_env *env, Reactor *reactor);
int RTComm_start(RTComm *comm);
void RTComm_stop(RTComm *comm, RTCommStopFunc callback, void *data);
void RTComm_destroy(RTComm *comm);
int RTComm_register_handler(RTComm *comm, int *trigger, RTCommHandler handler, void *opaque);
int RTComm_deregister_handler(RTComm *comm, RTCommHandler handler, void *opaque);
int RTComm_trigger(RTComm *comm, int trigger, void *data);
int RTComm_trigger_with_destr(RTComm *comm, int trigger, void *data, RTCommRelease release);
Reactor *RTComm_get_reactor(RTComm *comm);
fwd_env *RTComm_get_env(RTComm *comm);
