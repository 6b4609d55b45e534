// The select back end: the environment's bitmaps are the watched sets.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>

#include "runtime/loop/internal/events_backend.h"
#include "runtime/loop/internal/events_log.h"

// Each kind watches at most this many descriptors.
static constexpr uint32_t T_SELECT_KIND_LIMIT = 1024;

// Select back end: the watched sets are the environment's per-kind bitmaps, which fdset and fdclr
// change while keeping max_fd, the registered count and a per-kind count, capped at 1024 by room.
// Each wait copies the bitmaps into local ready sets, calls pselect with the environment's wait
// mask, delivers pending signals, runs the post-poll hooks, and then walks the event list. That
// walk releases deleted events and calls the handlers of ready ones. A deleted event needs no
// kernel work here, so deleting one only waits for the walk.
struct T_select_state {
    uint32_t kind_count[T_EVENT_KINDS]; // descriptors watched per kind
};

static int select_open(fwd_env *env)
{
    env->select_state = static_cast<T_select_state *>(calloc(1, sizeof(T_select_state)));
    if (!env->select_state) {
        T_EVENT_ERROR(-1, "T_env_new: calloc failed");
        return -1;
    }
    return 0;
}

static void select_close(fwd_env *env)
{
    free(env->select_state);
    env->select_state = nullptr;
}

uint32_t T_event__select_kind_count(const fwd_env *env, int kind)
{
    // Valid only after select_open succeeded, and kind must be below T_EVENT_KINDS.
    return env->select_state->kind_count[kind];
}

static void select_fdset(fwd_env *env, int fd, int kind)
{
    T_event_epoll_report();
    // Setting a bit that is already set changes nothing, so the counts never count one (fd, kind)
    // twice.
    if (T_event__bit(env, fd, kind))
        return;
    T_event__bit_set(env, fd, kind);
    if (static_cast<uint32_t>(fd) > env->max_fd)
        env->max_fd = static_cast<uint32_t>(fd);
    env->registered++;
    env->select_state->kind_count[kind]++;
}

static void select_fdclr(fwd_env *env, int fd, int kind)
{
    T_event_epoll_report();
    // Clearing a bit that is not set leaves the counts unchanged.
    if (!T_event__bit(env, fd, kind))
        return;
    T_event__bit_clr(env, fd, kind);
    env->registered--;
    env->select_state->kind_count[kind]--;
}

static bool select_room(fwd_env *env, int fd, int kind)
{
    if (env->select_state->kind_count[kind] < T_SELECT_KIND_LIMIT)
        return true;
    T_EVENT_DEBUG(0, "T_get_event: cannot register socket %d (%d sockets already registered for %s)", fd,
                  static_cast<int>(T_SELECT_KIND_LIMIT), T_event__type_name(kind));
    return false;
}

// Deleted events wait for the next walk over the event list.
static void select_deleted(fwd_env *, T_io_event *) {}
static bool select_revived(fwd_env *, T_io_event *)
{
    return true;
}

// Walks the events newest first, recounting the highest descriptor,
// releasing deleted events and calling the handlers of the ready ones.
static void select_dispatch(fwd_env *env, uint8_t ready[T_EVENT_KINDS][HV_FD_SETSIZE / 8], size_t bytes)
{
    // max_fd only shrinks here, after fdclr, and it still counts events that this walk releases.
    env->max_fd = 0;
    for (T_io_event *event = env->events; event;) {
        // Next is read first because removing the event or calling its handlers may unlink it.
        T_io_event *next = event->next;
        if (static_cast<uint32_t>(event->fd) > env->max_fd)
            env->max_fd = static_cast<uint32_t>(event->fd);
        // The byte bound skips descriptors that were not passed to pselect, so bits the kernel
        // never wrote are not read.
        if (event->deleted) {
            T_event_remove(env, event);
        } else if (!event->suspended && static_cast<size_t>(event->fd >> 3) < bytes &&
                   ((ready[event->type][event->fd >> 3] >> (event->fd & 7)) & 1)) {
            T_event__call_handlers(env, event);
        }
        event = next;
    }
}

static int select_wait(fwd_env *env, const struct timespec *timeout)
{
    // The kernel reads whole words up to the highest descriptor.
    size_t bytes = (env->max_fd / 64 + 1) * 8;
    // For example, max_fd 70 gives (70/64+1)*8 = 16 bytes, capped at the bitmap size.
    if (bytes > HV_FD_SETSIZE / 8)
        bytes = HV_FD_SETSIZE / 8;
    // Aligned so that each row can be passed to pselect as an fd_set.
    alignas(fd_set) uint8_t ready[T_EVENT_KINDS][HV_FD_SETSIZE / 8];
    for (int kind = 0; kind < T_EVENT_KINDS; kind++)
        memcpy(ready[kind], env->fdbits[kind], bytes);
    sigset_t mask;
    const sigset_t *wait_mask = T_event__wait_mask(env, &mask);
    int n = pselect(static_cast<int>(env->max_fd) + 1, reinterpret_cast<fd_set *>(ready[T_EVENT_IN]),
                    reinterpret_cast<fd_set *>(ready[T_EVENT_OUT]),
                    reinterpret_cast<fd_set *>(ready[T_EVENT_EXP]), timeout, wait_mask);
    // Delivering signals and running post-poll hooks may change errno, so the wait's errno is
    // saved and put back.
    int saved = errno;
    T_event__deliver_pending(env);
    T_event__call_post_poll(env);
    errno = saved;
    if (n == 0)
        return 1;
    if (n < 0) {
        // A signal cut the wait short, so the turn ends normally and nothing is dispatched.
        if (saved == EINTR)
            return 1;
        T_EVENT_ERROR(saved, "T_event_mainloop_iter_select: waiting for sockets to be available failed");
        return -1;
    }
    T_EVENT_TOPIC(5, "T_event_mainloop_iter_select: select reports  %d events", n);
    select_dispatch(env, ready, bytes);
    return 1;
}

const T_event_backend T_event__backend_select = {
    .name = "select",
    .open = select_open,
    .close = select_close,
    .fdset = select_fdset,
    .fdclr = select_fdclr,
    .room = select_room,
    .deleted = select_deleted,
    .revived = select_revived,
    .wait = select_wait,
};
