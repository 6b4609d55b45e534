// The timer objects registered in reactors and the process-wide timer
// thread, shared by the timer's sources, with test seams.
#pragma once

#include <cstdint>

#include "runtime/worker/Reactor.h"
#include "runtime/worker/TimerSched.h"

enum : int { TIMER_ONE_SHOT = 1, TIMER_PERIODIC = 2 };

// One armed timer; equal to another with the same handler, data and
// TimerSched. Its heap entry is {its RID, its reactor}.
class TimerObject : public RObject {
public:
    TimerObject(int delay, int kind, TimerHandler handler, void *data, TimerSched *sched)
        : delay(delay), kind(kind), handler(handler), data(data), sched(sched)
    {}
    int signal_handler(REvent *event) override;
    int destroy_handler() override;
    unsigned int hash() override;
    int compare(RObject *other) override;
    const void *_classID() override { return &class_id; }
    const char *className() override { return "TimerObject"; }

    static const char class_id;
    int delay;
    int kind;
    TimerHandler handler;
    void *data;
    TimerSched *sched;
};

// A heap entry of the timer thread.
struct TimerEntry {
    unsigned int rid;
    Reactor *reactor;
};
unsigned int timer__entry_hash(const void *entry, intptr_t);

// Counts a TimerSched in, making the timer thread's state with the first;
// 0, or -1 when it cannot be made. timer__detach counts one out.
int timer__attach();
void timer__detach();
// Adds the entry {rid, reactor} due after delay milliseconds; 0 or -1.
int timer__add(unsigned int rid, Reactor *reactor, int delay);
// 1 when the entry was there and is removed, else 0.
int timer__remove(unsigned int rid, Reactor *reactor);

// Test seams: a call made by the timer thread once it left its loop, before
// it ends; the number of timer threads started so far; the clock of due
// times in milliseconds (null: the monotonic clock).
void TimerSched__set_exit_hook(void (*hook)());
int TimerSched__threads_started();
void TimerSched__set_clock(double (*now_ms)());
