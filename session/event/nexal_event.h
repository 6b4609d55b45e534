// Application events: numbered events that any thread may raise on an
// environment and that the handlers registered there receive on the
// environment's event loop. Each (event id, handler, argument) is registered
// once; a removed registration is freed by the loop after any call of it that
// is running has returned.
#pragma once

struct _NexalEnv;

// Called on the loop with the environment, the event id, the data of the
// raise and the registration's argument.
typedef int (*NexalEventHandler)(_NexalEnv *env, int event_id, void *data, void *arg);

// A new event id.
int nexal_new_event_id();
// Registers; the result of the trigger registration, or -1.
int nexal_set_event_handler(_NexalEnv *env, int event_id, NexalEventHandler handler, void *arg);
// Unregisters; the result of the trigger removal, or -1 when not registered.
int nexal_del_event_handler(_NexalEnv *env, int event_id, NexalEventHandler handler, void *arg);
// Holds back or lets through the calls of one registration; -1 when not
// registered.
int nexal_suspend_event_handler(_NexalEnv *env, int event_id, NexalEventHandler handler, void *arg);
int nexal_resume_event_handler(_NexalEnv *env, int event_id, NexalEventHandler handler, void *arg);
// Raises for the handlers registered now; a persistent raise also reaches
// later ones until it is unraised.
int nexal_raise_event(_NexalEnv *env, int event_id, void *data);
int nexal_raise_persistent_event(_NexalEnv *env, int event_id, void *data);
int nexal_unraise_event(_NexalEnv *env, int event_id, void *data);
// 1 when a raise with that data is pending, else 0; -1 for a null environment.
int nexal_israised_event(_NexalEnv *env, int event_id, void *data);
// Releases the environment's registrations; called by nexal_env_destroy.
void destroy_events_ctx(_NexalEnv *env);
