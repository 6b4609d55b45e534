// The per-environment context of application events: the table of
// registrations, its locks and the deleter that frees removed registrations
// on the event loop.
#pragma once

#include <cstdint>

#include "session/event/nexal_event.h"

struct MtMutex;
struct fwd_env;
struct hv_hash;

// The table key: the event id, the argument and the handler, byte by byte.
constexpr int NEXAL_EVENT_KEY_LEN = sizeof(int32_t) + sizeof(void *) + sizeof(NexalEventHandler);

struct NexalEventRecord {
    unsigned char key[NEXAL_EVENT_KEY_LEN];
    int32_t event_id;
    void *arg;
    NexalEventHandler handler;
    _NexalEnv *env;
    NexalEventRecord *next_retired; // removed registrations waiting for the deleter
};

struct NexalEventsCtx {
    hv_hash *handlers; // key -> NexalEventRecord
    MtMutex *table_lock;
    MtMutex *reg_lock; // taken before table_lock
    int activated;     // the deleter serves the context
    int deleter_registered;
    NexalEventRecord *retired;
};

// The trigger handler of every registration: calls the record's handler.
int nexal__event_dispatch(fwd_env *t_env, int trigger, void *data, void *record);
// Writes the key of a registration.
void nexal__event_key(unsigned char *key, int event_id, NexalEventHandler handler, void *arg);
// Makes the environment's context when it has none, and activates it; false
// when it cannot be made.
bool nexal__events_ready(_NexalEnv *env);
// Hands a record taken out of the table to the deleter.
void nexal__event_retire(_NexalEnv *env, NexalEventRecord *record);
// Tells the deleter that the context has no registration left.
void nexal__events_deactivate(_NexalEnv *env);
