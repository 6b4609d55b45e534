// Timers for reactors: one-shot and periodic. One timer thread per process
// serves every TimerSched; when a timer falls due it signals the timer's
// object in its reactor, so the handler runs in the reactor's thread, never
// in the timer thread. Delays count in milliseconds.
//
// A TimerSched is destroyed before its reactor, in the reactor's thread or
// while no thread runs the reactor.
#pragma once

class Reactor;
class TimerSched;

typedef void (*TimerHandler)(TimerSched *sched, int delay, void *data);

class TimerSched {
public:
    // Unusable (usable() false) when the timer thread's state cannot be
    // made; every call then fails.
    explicit TimerSched(Reactor *reactor);
    ~TimerSched();
    TimerSched(const TimerSched &) = delete;
    TimerSched &operator=(const TimerSched &) = delete;
    bool usable() const { return usable_; }
    Reactor *get_reactor() { return reactor_; }

    // A timer is known by its handler and data: each of these first removes
    // the timer with the same handler and data, then arms a new one. 1, or
    // 0 when it cannot be armed.
    int schedule(int delay, TimerHandler handler, void *data);
    int periodic_schedule(int delay, TimerHandler handler, void *data);
    int reschedule(int delay, TimerHandler handler, void *data);
    // 1 when there was such a timer, else 0.
    int deschedule(TimerHandler handler, void *data);
    // Every timer of this TimerSched with the handler, or every timer: 1, or
    // 0 when one of them could not be unregistered. These two are called in
    // the reactor's thread or while no thread runs the reactor.
    int deschedule(TimerHandler handler);
    int deschedule_all();

private:
    int do_schedule(int delay, TimerHandler handler, void *data, int kind);
    int do_deschedule(TimerHandler handler, void *data);

    Reactor *reactor_;
    bool usable_ = false;
};

TimerSched *TimerSched_create(Reactor *reactor);
void TimerSched_destroy(TimerSched *sched);
Reactor *TimerSched_get_reactor(TimerSched *sched);
int TimerSched_schedule(TimerSched *sched, int delay, TimerHandler handler, void *data);
int TimerSched_periodic_schedule(TimerSched *sched, int delay, TimerHandler handler, void *data);
int TimerSched_reschedule(TimerSched *sched, int delay, TimerHandler handler, void *data);
int TimerSched_deschedule(TimerSched *sched, TimerHandler handler, void *data);
int TimerSched_deschedule_all(TimerSched *sched);
