// The reactor for callers that do not use the classes.
#include <new>

#include "runtime/worker/Reactor.h"

// Returns null both when allocation fails and when the new reactor is not usable, so a non-null
// result has passed usable().
Reactor *Reactor_create()
{
    auto *reactor = new (std::nothrow) Reactor;
    if (reactor && !reactor->usable()) {
        delete reactor;
        return nullptr;
    }
    return reactor;
}

void Reactor_destroy(Reactor *reactor)
{
    delete reactor;
}

int Reactor_poll(Reactor *reactor, int ms)
{
    return reactor->poll(ms);
}

// With mode 1 the loop also returns 2 once no object is registered; otherwise it gives 3 when
// stopped and 1 when a poll fails.
int Reactor_mainloop(Reactor *reactor, int mode)
{
    return reactor->mainloop(mode);
}

void Reactor_stop_mainloop(Reactor *reactor)
{
    reactor->stop_mainloop();
}

int Reactor_IsStopped(Reactor *reactor)
{
    return reactor->IsStopped();
}

int Reactor_NumObjects(Reactor *reactor)
{
    return reactor->NumObjects();
}

int Reactor_NumEvents(Reactor *reactor)
{
    return reactor->NumEvents();
}
