// Triggers: numbered events of an event environment that any thread may
// raise with a pointer of data; their handlers run in the thread of the
// environment's loop, woken by one byte on a socket pair.
#pragma once

#include "runtime/loop/events.h"

typedef int (*T_trigger_func)(fwd_env *env, int trigger, void *data, void *opaque);

struct T_trigger_iter;

int T_event_new_trigger_id();

// Each returns 0, or -1 on failure (T_event_israised_trigger_e: 1 or 0).
int T_event_set_trigger_e(fwd_env *env, int trigger, T_trigger_func fn, void *opaque);
int T_event_set_trigger(int trigger, T_trigger_func fn, void *opaque);
int T_event_del_trigger_e(fwd_env *env, int trigger, T_trigger_func fn, void *opaque);
int T_event_del_trigger(int trigger, T_trigger_func fn, void *opaque);
int T_event_raise_trigger_e(fwd_env *env, int trigger, void *data);
int T_event_raise_trigger(int trigger, void *data);
// A staying raise reaches every handler, also later ones, until it is
// withdrawn with T_event_unraise_trigger_e.
int T_event_raise_stay_trigger_e(fwd_env *env, int trigger, void *data);
int T_event_raise_stay_trigger(int trigger, void *data);
int T_event_unraise_trigger_e(fwd_env *env, int trigger, void *data);
int T_event_unraise_trigger(int trigger, void *data);
int T_event_israised_trigger_e(fwd_env *env, int trigger, void *data);
int T_event_israised_trigger(int trigger, void *data);
int T_event_suspend_trigger_e(fwd_env *env, int trigger, T_trigger_func fn, void *opaque);
int T_event_suspend_trigger(int trigger, T_trigger_func fn, void *opaque);
int T_event_resume_trigger_e(fwd_env *env, int trigger, T_trigger_func fn, void *opaque);
int T_event_resume_trigger(int trigger, T_trigger_func fn, void *opaque);

// Process-wide: from now on one raise per wake-up, to the first handler only.
int T_event_trigger_set_ordered();

T_trigger_iter *T_event_trigger_iter_create(fwd_env *env, int trigger);
int T_event_trigger_iter_next(T_trigger_iter *iter, T_trigger_func *fn, void **opaque);
void T_event_trigger_iter_destroy(T_trigger_iter *iter);
