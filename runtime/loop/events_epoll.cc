// The epoll back end: the union of a descriptor's watched kinds is its
// interest in the environment's epoll set.
#include <errno.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <unistd.h>

#include "base/container/lst.h"
#include "runtime/loop/internal/events_backend.h"
#include "runtime/loop/internal/events_log.h"

static constexpr int T_EPOLL_MAX_EVENTS = 32768;
static constexpr uint32_t T_EPOLL_READ = EPOLLIN | EPOLLPRI;

struct T_epoll_state {
    int fd;                     // the epoll set, -1 when the kernel gave none
    lst_t *removals;            // deleted events awaiting release
    uint8_t *watched;           // per descriptor, the kinds the kernel watches
    struct epoll_event *events; // the wait's result array
};

// Made in every environment whatever the mode; an environment without an
// epoll set gives the process over to select for good.
static int epoll_open(fwd_env *env)
{
    auto *state = static_cast<T_epoll_state *>(calloc(1, sizeof(T_epoll_state)));
    if (!state) {
        T_EVENT_ERROR(-1, "T_env_new: calloc failed");
        return -1;
    }
    state->removals = lst_create();
    if (!state->removals) {
        T_EVENT_ERROR(-1, "T_env_new: lst_create for epoll_ev_for_deletion failed");
        free(state);
        return -1;
    }
    env->epoll_state = state;
    state->fd = epoll_create(64);
    if (state->fd < 0) {
        T_EVENT_ERROR(-1, "T_env_new: epoll_create failed");
        T_EVENT_ERROR(0, "T_env_new: disabling EPOLL API, failover to SELECT API");
        return 1;
    }
    return 0;
}

static void epoll_close(fwd_env *env)
{
    T_epoll_state *state = env->epoll_state;
    if (!state)
        return;
    lst_destroy(state->removals);
    if (state->fd >= 0)
        close(state->fd);
    free(state->watched);
    free(state->events);
    free(state);
    env->epoll_state = nullptr;
}

int T_event__epoll_fd(const fwd_env *env)
{
    return env->epoll_state->fd;
}

static uint32_t epoll_kind_bits(int kind)
{
    switch (kind) {
    case T_EVENT_IN:
        return T_EPOLL_READ;
    case T_EVENT_OUT:
        return EPOLLOUT;
    default:
        return EPOLLERR;
    }
}

static uint8_t epoll_wanted(const fwd_env *env, int fd)
{
    uint8_t kinds = 0;
    for (int kind = 0; kind < T_EVENT_KINDS; kind++)
        if (T_event__bit(env, fd, kind))
            kinds |= static_cast<uint8_t>(1u << kind);
    return kinds;
}

static uint32_t epoll_interest(uint8_t kinds)
{
    uint32_t interest = 0;
    for (int kind = 0; kind < T_EVENT_KINDS; kind++)
        if (kinds & (1u << kind))
            interest |= epoll_kind_bits(kind);
    return interest;
}

static int epoll_count(uint8_t kinds)
{
    return __builtin_popcount(kinds);
}

// Brings the kernel's interest for `fd` to the kinds whose bits are set.
// The kernel's view can differ from ours (a descriptor closed and reopened
// under the same number, or shared with a duplicate), so ADD and MOD fall
// back to each other on ENOENT and EEXIST, and a DEL that finds the
// descriptor gone has done its work. The registered count follows what the
// kernel watches. The operation, or -1 after writing `failure`.
static int epoll_sync(fwd_env *env, int fd, const char *failure)
{
    T_epoll_state *state = env->epoll_state;
    if (!state->watched) {
        state->watched = static_cast<uint8_t *>(calloc(HV_FD_SETSIZE, 1));
        if (!state->watched) {
            T_EVENT_ERROR(-1, failure, fd);
            return -1;
        }
    }
    uint8_t had = state->watched[fd];
    uint8_t want = epoll_wanted(env, fd);
    struct epoll_event ev = {};
    ev.events = epoll_interest(want);
    ev.data.fd = fd;
    int op = want == 0 ? EPOLL_CTL_DEL : had == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
    int rc = epoll_ctl(state->fd, op, fd, &ev);
    if (rc < 0 && op == EPOLL_CTL_MOD && errno == ENOENT) {
        op = EPOLL_CTL_ADD;
        rc = epoll_ctl(state->fd, op, fd, &ev);
    } else if (rc < 0 && op == EPOLL_CTL_ADD && errno == EEXIST) {
        op = EPOLL_CTL_MOD;
        rc = epoll_ctl(state->fd, op, fd, &ev);
    } else if (rc < 0 && op == EPOLL_CTL_DEL && (errno == ENOENT || errno == EBADF)) {
        rc = 0;
    }
    if (rc < 0) {
        T_EVENT_ERROR(-1, failure, fd);
        return -1;
    }
    state->watched[fd] = want;
    env->registered = env->registered + epoll_count(want) - epoll_count(had);
    if (static_cast<uint32_t>(fd) > env->max_fd)
        env->max_fd = static_cast<uint32_t>(fd);
    return op;
}

static void epoll_fdset(fwd_env *env, int fd, int kind)
{
    T_event_epoll_report();
    if (T_event__bit(env, fd, kind))
        return;
    T_EVENT_TOPIC(0, "T_event_fdset_epoll: epoll setting socket/type: %d/%d ", fd, kind);
    T_event__bit_set(env, fd, kind);
    int op = epoll_sync(env, fd, "T_event_fdset_epoll: failed to set socket: %d into epoll set");
    if (op >= 0)
        T_EVENT_TOPIC(0, "T_event_fdset_epoll: epoll set (task %d) socket/type/resulting event: %d/%d/%d ",
                      op, fd, kind, static_cast<int>(epoll_interest(env->epoll_state->watched[fd])));
}

static void epoll_fdclr(fwd_env *env, int fd, int kind)
{
    T_event_epoll_report();
    T_EVENT_TOPIC(0, "T_event_fdclr_epoll: epoll try to clr socket/type: %d/%d", fd, kind);
    if (!T_event__bit(env, fd, kind))
        return;
    T_event__bit_clr(env, fd, kind);
    int op = epoll_sync(env, fd, "T_event_fdclr_epoll: failed to clear socket: %d from epoll set");
    if (op >= 0)
        T_EVENT_TOPIC(0, "T_event_fdclr_epoll: epoll clr (task %d) socket/type/resulting event: %d/%d/%d ",
                      op, fd, kind, static_cast<int>(epoll_interest(env->epoll_state->watched[fd])));
}

static bool epoll_room(fwd_env *, int, int)
{
    return true;
}

// Deleted events are released at the start of the next wait, after the
// dispatch that may still look them up.
static void epoll_deleted(fwd_env *env, T_io_event *event)
{
    if (!lst_insert_at_end(env->epoll_state->removals, event))
        T_EVENT_DEBUG(0, "T_event_do_del_event: lst_insert for epoll_ev_for_deletion failed");
}

static bool epoll_revived(fwd_env *env, T_io_event *event)
{
    if (lst_delete_val_one(env->epoll_state->removals, event) == 0)
        return true;
    T_EVENT_DEBUG(0, "T_event_do_set: lst_delete_val_one for epoll_ev_for_deletion failed");
    return false;
}

static void epoll_release_removals(fwd_env *env)
{
    void *event;
    while (lst_remove_at_start(env->epoll_state->removals, &event))
        T_event_remove(env, static_cast<T_io_event *>(event));
}

// Calls the handlers of (fd, kind) when the kind is still watched: a handler
// earlier in this round may have deleted or suspended it.
static bool epoll_dispatch_kind(fwd_env *env, int fd, int kind, uint32_t events)
{
    if (!T_event__bit(env, fd, kind))
        return false;
    T_io_event *event = T_get_event(env, fd, kind);
    if (!event) {
        T_EVENT_ERROR(0,
                      "T_event_mainloop_iter_epoll: T_get_event() FAILED for sock %d, type %d, with event %d",
                      fd, kind, static_cast<int>(events));
    } else if (!event->deleted && !event->suspended) {
        T_event__call_handlers(env, event);
    }
    return true;
}

static int epoll_wait_dispatch(fwd_env *env, const struct timespec *timeout)
{
    T_epoll_state *state = env->epoll_state;
    epoll_release_removals(env);
    if (!state->events) {
        state->events =
            static_cast<struct epoll_event *>(calloc(T_EPOLL_MAX_EVENTS, sizeof(struct epoll_event)));
        if (!state->events) {
            T_EVENT_ERROR(-1, "T_event_mainloop_iter_epoll: waiting for sockets to be available failed");
            return -1;
        }
    }
    struct epoll_event *events = state->events;
    int ms = -1;
    if (timeout)
        ms = static_cast<int>(timeout->tv_sec * 1000 + timeout->tv_nsec / 1000000);
    sigset_t mask;
    const sigset_t *wait_mask = T_event__wait_mask(env, &mask);
    int n = epoll_pwait(state->fd, events, T_EPOLL_MAX_EVENTS, ms, wait_mask);
    int saved = errno;
    T_event__deliver_pending(env);
    T_event__call_post_poll(env);
    errno = saved;
    if (n == 0)
        return 1;
    T_EVENT_TOPIC(2, "T_event_mainloop_iter_epoll: epoll get signals for  N=%d events", n);
    if (n < 0) {
        if (saved == EINTR)
            return 1;
        T_EVENT_ERROR(saved, "T_event_mainloop_iter_epoll: waiting for sockets to be available failed");
        return -1;
    }
    for (int i = 0; i < n; i++) {
        int fd = events[i].data.fd;
        uint32_t e = events[i].events;
        T_EVENT_TOPIC(5, "T_event_mainloop_iter_epoll: epoll epoll_wait reports  socket/event %d/%d", fd,
                      static_cast<int>(e));
        bool handled = false;
        if (e & (EPOLLOUT | EPOLLHUP))
            handled |= epoll_dispatch_kind(env, fd, T_EVENT_OUT, e);
        if (e & (EPOLLIN | EPOLLPRI | EPOLLHUP))
            handled |= epoll_dispatch_kind(env, fd, T_EVENT_IN, e);
        if (e & (EPOLLERR | EPOLLHUP))
            handled |= epoll_dispatch_kind(env, fd, T_EVENT_EXP, e);
        if (!handled)
            T_EVENT_TOPIC(0,
                          "T_event_mainloop_iter_epoll: epoll epoll_wait - this event will not be handled  "
                          "socket/event %d/%d",
                          fd, static_cast<int>(e));
    }
    return 1;
}

const T_event_backend T_event__backend_epoll = {
    .name = "epoll",
    .open = epoll_open,
    .close = epoll_close,
    .fdset = epoll_fdset,
    .fdclr = epoll_fdclr,
    .room = epoll_room,
    .deleted = epoll_deleted,
    .revived = epoll_revived,
    .wait = epoll_wait_dispatch,
};
