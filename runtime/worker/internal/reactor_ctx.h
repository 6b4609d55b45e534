// The reactor's record per RID and the release of events, shared by the
// reactor's sources.
#pragma once

struct lst_t;
struct lst_node_t;
class RObject;

struct RObjectCTX {
    int suspended;
    RObject *obj;
    lst_node_t *class_node; // the RID's node in its class list
    lst_t *held;            // events held while suspended, made on first need
};

// Deletes an event when its destroy_handler() answers nonzero.
void reactor__release_event(void *event);
// Releases every event of a list, then the list.
void reactor__release_events(lst_t *events);
