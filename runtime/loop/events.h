// The event environment and its loop: scheduled calls, socket events,
// signals and hooks of one single-threaded run time. Every operation has an
// `_e` form that takes the environment (null means the default one) and a
// form without it that works on the process-wide default environment `g_env`.
#pragma once

#include <signal.h>
#include <stdint.h>

#include "base/container/hash.h"
#include "base/container/heap.h"

struct fwd_env;
struct TCTX;
struct T_select_state;
struct T_epoll_state;

// Kinds of socket events.
enum T_event_type { T_EVENT_IN = 0, T_EVENT_OUT = 1, T_EVENT_EXP = 2 };

// Descriptors 0 to 32767 can be watched.
constexpr int HV_FD_SETSIZE = 32768;
constexpr int T_EVENT_KINDS = 3;
// Released scheduled entries an environment keeps for its next schedules.
constexpr int T_SCHED_SPARES = 8;

typedef void (*T_sched_func)(void *opaque);
typedef void (*T_sched_func_e)(fwd_env *env, void *opaque);
typedef int (*T_io_func)(int fd, void *opaque);
typedef int (*T_io_func_e)(fwd_env *env, int fd, void *opaque);
typedef void (*T_hook_func)(void *opaque);
typedef void (*T_signal_func)(int sig);

// One scheduled call.
struct T_sched_event {
    int32_t period; // milliseconds; 0 = one-shot
    int envflag;    // 1: called as function(env, opaque); 0: function(opaque)
    void (*function)();
    void *opaque;
};

struct T_io_handler {
    T_io_handler *next;
    void (*function)();
    void *opaque;
    int envflag; // 1: function(env, fd, opaque); 0: function(fd, opaque)
};

// One (descriptor, kind) registration with its handlers, newest first.
struct T_io_event {
    T_io_event *next;
    T_io_event *prev;
    int32_t fd;
    T_event_type type;
    int suspended;
    int deleted;
    int changed;
    T_io_handler *handlers;
    fwd_env *env;
};

struct fwd_env {
    heap_t *sched; // scheduled calls by due time; the entries are the environment's
    // Entries released by a run, a deschedule or a clear, kept for the next
    // schedule of a new pair: a call that re-arms itself from its own run,
    // or a deferred call made again and again, then takes no allocation.
    T_sched_event *sched_spare[T_SCHED_SPARES];
    int sched_spares;
    uint8_t fdbits[T_EVENT_KINDS][HV_FD_SETSIZE / 8];
    uint32_t max_fd;      // highest descriptor since the last recount
    uint32_t registered;  // (descriptor, kind) pairs watched
    T_io_event *events;   // newest first
    hv_hash *events_hash; // (kind << 30 | fd) -> event
    int allocated;
    int trigger_rd;
    int trigger_wr;
    int trigger_users;
    TCTX *tctx;
    sigset_t sigset; // blocked except during the wait
    T_hook_func pre_poll;
    void *pre_poll_opaque;
    T_hook_func post_poll;
    void *post_poll_opaque;
    // Each wait back end's own state, known only to that back end. Every
    // environment has both, as the process may choose either until its first
    // wait.
    T_select_state *select_state;
    T_epoll_state *epoll_state;
};

extern fwd_env *g_env;

// Environments.
fwd_env *fwd_env_init();
void fwd_env_destroy(fwd_env *env);
int T_env_new(fwd_env *env);
void T_env_destroy(fwd_env *env);
int T_env_enable_epoll(int flag);
int T_event_register_pre_poll_handler_e(fwd_env *env, T_hook_func fn, void *opaque);
int T_event_register_post_poll_handler_e(fwd_env *env, T_hook_func fn, void *opaque);

// The loop.
int T_event_mainloop_e(fwd_env *env);
int T_event_mainloop();
int T_event_mainloop_iter(fwd_env *env);
double T_event_poll(fwd_env *env);

// Scheduled calls; delays and periods in milliseconds.
void T_event_sched_e(fwd_env *env, int delay, T_sched_func fn, void *opaque);
void T_event_sched(int delay, T_sched_func fn, void *opaque);
void T_event_sched_ef(fwd_env *env, int delay, T_sched_func_e fn, void *opaque);
void T_event_periodic_sched_e(fwd_env *env, int period, T_sched_func fn, void *opaque);
void T_event_periodic_sched(int period, T_sched_func fn, void *opaque);
int T_event_desched_e(fwd_env *env, T_sched_func fn, void *opaque);
int T_event_desched(T_sched_func fn, void *opaque);
void T_event_resched_e(fwd_env *env, int delay, T_sched_func fn, void *opaque);
void T_event_resched(int delay, T_sched_func fn, void *opaque);
T_sched_event *T_event_top();
void T_event_clear_all_sched_e(fwd_env *env);
void T_event_clear_all_sched();

// Socket events.
void T_event_set_socket_e(fwd_env *env, int fd, T_io_func fn, void *opaque);
void T_event_set_socket(int fd, T_io_func fn, void *opaque);
void T_event_set_socket_ef(fwd_env *env, int fd, T_io_func_e fn, void *opaque);
void T_event_set_file_e(fwd_env *env, int fd, T_io_func fn, void *opaque);
void T_event_set_file(int fd, T_io_func fn, void *opaque);
void T_event_set_out_socket_e(fwd_env *env, int fd, T_io_func fn, void *opaque);
void T_event_set_out_socket(int fd, T_io_func fn, void *opaque);
void T_event_set_exception_socket_e(fwd_env *env, int fd, T_io_func fn, void *opaque);
void T_event_set_exception_socket(int fd, T_io_func fn, void *opaque);
void T_event_del_socket_e(fwd_env *env, int fd);
void T_event_del_socket(int fd);
void T_event_del_out_socket_e(fwd_env *env, int fd);
void T_event_del_out_socket(int fd);
void T_event_del_exception_socket_e(fwd_env *env, int fd);
void T_event_del_exception_socket(int fd);
void T_event_suspend_socket_e(fwd_env *env, int fd);
void T_event_suspend_out_socket_e(fwd_env *env, int fd);
void T_event_suspend_exception_socket_e(fwd_env *env, int fd);
void T_event_resume_socket_e(fwd_env *env, int fd);
void T_event_resume_out_socket_e(fwd_env *env, int fd);
void T_event_resume_exception_socket_e(fwd_env *env, int fd);
void T_event_clear_all_e(fwd_env *env);
void T_event_clear_all();

// Signals: a signal of the environment's set is delivered only while the
// loop waits.
int fwsetsignal(int sig, T_signal_func handler, int flags);
int T_event_set_signal_e(fwd_env *env, int sig, T_signal_func handler, int flags);
int T_event_set_signal(int sig, T_signal_func handler, int flags);
int T_event_del_signal_e(fwd_env *env, int sig);
int T_event_del_signal(int sig);

// Dump and iteration.
void T_debug_events(fwd_env *env);
void T_debug_g(int sig);
void T_print_sched_event(T_sched_event *entry, double due);
void T_print_io_event(T_io_event *event);
void T_iter_sched_events(fwd_env *env, void (*fn)(T_sched_event *entry, double due));
void T_iter_io_events(fwd_env *env, void (*fn)(T_io_event *event));
