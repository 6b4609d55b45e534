// The bridge's registered handler objects and raised data, shared by its
// sources, and a test seam.
#pragma once

#include "runtime/worker/RTComm.h"
#include "runtime/worker/Reactor.h"

// One registered handler; equal to another of the same handler, data and
// bridge.
class RTCommObject : public RObject {
public:
    RTCommObject(RTCommHandler handler, void *opaque, RTComm *comm, int trigger)
        : handler(handler), opaque(opaque), comm(comm), trigger(trigger)
    {}
    int signal_handler(REvent *) override { return ROBJ_DONE; }
    unsigned int hash() override;
    int compare(RObject *other) override;
    const void *_classID() override { return &class_id; }
    const char *className() override { return "RTCommObject"; }

    static const char class_id;
    RTCommHandler handler;
    void *opaque;
    RTComm *comm;
    int trigger;
};

// What one raise carries to the main thread.
struct RTCommRaise {
    RTComm *comm;
    int trigger;
    void *data;
    RTCommRelease release;
};

// Runs function(data) in the reactor's thread: queued while the worker may
// run the reactor (what its loop leaves runs when the bridge is destroyed),
// at once when the worker never started.
void RTComm__call_in_reactor_thread(RTComm *comm, void (*function)(void *), void *data);

// Test seam: called by the worker thread after the reactor's loop ended and
// before it raises the termination trigger. Null removes it.
void RTComm__set_exit_hook(void (*hook)(RTComm *comm));
