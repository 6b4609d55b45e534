// What the loop and its two wait back ends share. The loop never knows which
// back end runs; each back end says how a watched bit reaches the kernel and
// how one wait finds the ready descriptors and calls their handlers.
#pragma once

#include <time.h>

#include "runtime/loop/events.h"

struct T_event_backend {
    const char *name;
    // Makes the back end's own state of a new environment: 0; 1 when the back
    // end cannot run in this process, so that the default one is used for
    // good; -1 when the environment cannot be made (the line is written).
    int (*open)(fwd_env *env);
    // Releases that state; nothing when there is none.
    void (*close)(fwd_env *env);
    // Sets or clears the bit of (fd, kind) and keeps the registered count.
    void (*fdset)(fwd_env *env, int fd, int kind);
    void (*fdclr)(fwd_env *env, int fd, int kind);
    // Whether a new (fd, kind) may be watched; a refusal writes its line.
    bool (*room)(fwd_env *env, int fd, int kind);
    // Called once a socket event is marked deleted.
    void (*deleted)(fwd_env *env, T_io_event *event);
    // Called when a deleted event is registered again before its release;
    // false stops the registration (the line is written).
    bool (*revived)(fwd_env *env, T_io_event *event);
    // One wait (null time-out: none) and dispatch: 1, or -1 on a failed wait.
    int (*wait)(fwd_env *env, const struct timespec *timeout);
};

extern const T_event_backend T_event__backend_select;
extern const T_event_backend T_event__backend_epoll;

// The back end of the process-wide mode.
const T_event_backend *T_event__backend_get();
// Fixes the mode on its first use in the process.
void T_event_epoll_report();
// Applies EPOLL_DISABLE and EPOLL_DISABLE_<application> while the mode is
// still select.
void T_event__backend_choose();
// Every environment opens every back end, as the process may choose either
// until its first wait: 0, or -1 when the environment cannot be made.
int T_event__backends_open(fwd_env *env);
void T_event__backends_close(fwd_env *env);
// For tests: forgets the process-wide choice, as in a new process. Only an
// environment that watches no descriptor may see its back end change.
void T_event__backend_reset();

// For tests: the epoll set of an environment, and the descriptors select
// watches per kind.
int T_event__epoll_fd(const fwd_env *env);
uint32_t T_event__select_kind_count(const fwd_env *env, int kind);

fwd_env *T_env__resolve(fwd_env *env);

inline bool T_event__bit(const fwd_env *env, int fd, int kind)
{
    return (env->fdbits[kind][fd >> 3] >> (fd & 7)) & 1;
}
inline void T_event__bit_set(fwd_env *env, int fd, int kind)
{
    env->fdbits[kind][fd >> 3] |= static_cast<uint8_t>(1u << (fd & 7));
}
inline void T_event__bit_clr(fwd_env *env, int fd, int kind)
{
    env->fdbits[kind][fd >> 3] &= static_cast<uint8_t>(~(1u << (fd & 7)));
}

T_io_event *T_get_event(fwd_env *env, int fd, int kind);
void T_event__call_handlers(fwd_env *env, T_io_event *event);
void T_event_remove(fwd_env *env, T_io_event *event);
int T_event__table_create(fwd_env *env);
// Releases every socket event of the environment.
void T_event__table_destroy(fwd_env *env);

// The process mask during the wait: the current one without the
// environment's signals, so that they arrive only inside the wait; null
// (the mask stays as it is) when the environment handles no signal.
const sigset_t *T_event__wait_mask(const fwd_env *env, sigset_t *mask);
// Delivers the environment's signals that are pending once the wait has
// returned: the wait lets a signal in only when it has to sleep, so while a
// descriptor is ready at every turn a signal would otherwise stay pending
// for as long as that lasts. errno is kept.
void T_event__deliver_pending(const fwd_env *env);
void T_event__call_post_poll(fwd_env *env);

const char *T_event__type_name(int kind);
