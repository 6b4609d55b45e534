// What the loop and its two wait back ends share. The loop never knows which
// back end runs; each back end says how a watched bit reaches the kernel and
// how one wait finds the ready descriptors and calls their handlers.
#pragma once

#include <time.h>

#include "runtime/loop/events.h"

struct T_event_backend {
  const char *name;
  // Sets or clears the bit of (fd, kind) and keeps the registered count.
  void (*fdset)(fwd_env *env, int fd, int kind);
  void (*fdclr)(fwd_env *env, int fd, int kind);
  // Called once a socket event is marked deleted.
  void (*deleted)(fwd_env *env, T_io_event *event);
  // One wait (null time-out: none) and dispatch: 1, or -1 on a failed wait.
  int (*wait)(fwd_env *env, const struct timespec *timeout);
};

extern const T_event_backend T_event_backend_select;
extern const T_event_backend T_event_backend_epoll;

// The back end of the process-wide mode.
const T_event_backend *T_event_backend_get();
bool T_event_epoll_mode();
// Fixes the mode on its first use in the process.
void T_event_epoll_report();

fwd_env *T_env_resolve(fwd_env *env);

inline bool T_event_bit(const fwd_env *env, int fd, int kind) {
  return (env->fdbits[kind][fd >> 3] >> (fd & 7)) & 1;
}
inline void T_event_bit_set(fwd_env *env, int fd, int kind) {
  env->fdbits[kind][fd >> 3] |= static_cast<uint8_t>(1u << (fd & 7));
}
inline void T_event_bit_clr(fwd_env *env, int fd, int kind) {
  env->fdbits[kind][fd >> 3] &= static_cast<uint8_t>(~(1u << (fd & 7)));
}

T_io_event *T_get_event(fwd_env *env, int fd, int kind);
void T_event_call_handlers(fwd_env *env, T_io_event *event);
void T_event_remove(fwd_env *env, T_io_event *event);
int T_event_table_create(fwd_env *env);
// Releases every socket event of the environment.
void T_event_table_destroy(fwd_env *env);

int T_event_removal_create(fwd_env *env);
void T_event_removal_destroy(fwd_env *env);

void T_event_removal_append(fwd_env *env, T_io_event *event);
bool T_event_removal_take(fwd_env *env, T_io_event *event);
void T_event_removal_release(fwd_env *env);

// The process mask during the wait: the current one without the
// environment's signals, so that they arrive only inside the wait; null
// (the mask stays as it is) when the environment handles no signal.
const sigset_t *T_event_wait_mask(const fwd_env *env, sigset_t *mask);
void T_event_call_post_poll(fwd_env *env);

const char *T_event_type_name(int kind);
