// The epoll back end: the union of a descriptor's watched kinds is its
// interest in the environment's epoll set.
#include <errno.h>
#include <stdlib.h>
#include <sys/epoll.h>

#include "runtime/loop/internal/events_backend.h"
#include "runtime/loop/internal/events_log.h"

static constexpr int T_EPOLL_MAX_EVENTS = 32768;
static constexpr uint32_t T_EPOLL_READ = EPOLLIN | EPOLLPRI;

static uint32_t epoll_kind_bits(int kind) {
  switch (kind) {
    case T_EVENT_IN: return T_EPOLL_READ;
    case T_EVENT_OUT: return EPOLLOUT;
    default: return EPOLLERR;
  }
}

static uint8_t epoll_wanted(const fwd_env *env, int fd) {
  uint8_t kinds = 0;
  for (int kind = 0; kind < T_EVENT_KINDS; kind++)
    if (T_event_bit(env, fd, kind)) kinds |= static_cast<uint8_t>(1u << kind);
  return kinds;
}

static uint32_t epoll_interest(uint8_t kinds) {
  uint32_t interest = 0;
  for (int kind = 0; kind < T_EVENT_KINDS; kind++)
    if (kinds & (1u << kind)) interest |= epoll_kind_bits(kind);
  return interest;
}

static int epoll_count(uint8_t kinds) { return __builtin_popcount(kinds); }

// Brings the kernel's interest for `fd` to the kinds whose bits are set.
// The kernel's view can differ from ours (a descriptor closed and reopened
// under the same number, or shared with a duplicate), so ADD and MOD fall
// back to each other on ENOENT and EEXIST, and a DEL that finds the
// descriptor gone has done its work. The registered count follows what the
// kernel watches. The operation, or -1 after writing `failure`.
static int epoll_sync(fwd_env *env, int fd, const char *failure) {
  if (!env->epoll_watched) {
    env->epoll_watched = static_cast<uint8_t *>(calloc(HV_FD_SETSIZE, 1));
    if (!env->epoll_watched) {
      T_EVENT_ERROR(-1, failure, fd);
      return -1;
    }
  }
  uint8_t had = env->epoll_watched[fd];
  uint8_t want = epoll_wanted(env, fd);
  struct epoll_event ev = {};
  ev.events = epoll_interest(want);
  ev.data.fd = fd;
  int op = want == 0 ? EPOLL_CTL_DEL : had == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
  int rc = epoll_ctl(env->epoll_fd, op, fd, &ev);
  if (rc < 0 && op == EPOLL_CTL_MOD && errno == ENOENT) {
    op = EPOLL_CTL_ADD;
    rc = epoll_ctl(env->epoll_fd, op, fd, &ev);
  } else if (rc < 0 && op == EPOLL_CTL_ADD && errno == EEXIST) {
    op = EPOLL_CTL_MOD;
    rc = epoll_ctl(env->epoll_fd, op, fd, &ev);
  } else if (rc < 0 && op == EPOLL_CTL_DEL && (errno == ENOENT || errno == EBADF)) {
    rc = 0;
  }
  if (rc < 0) {
    T_EVENT_ERROR(-1, failure, fd);
    return -1;
  }
  env->epoll_watched[fd] = want;
  env->registered = env->registered + epoll_count(want) - epoll_count(had);
  if (static_cast<uint32_t>(fd) > env->max_fd) env->max_fd = static_cast<uint32_t>(fd);
  return op;
}

static void epoll_fdset(fwd_env *env, int fd, int kind) {
  T_event_epoll_report();
  if (T_event_bit(env, fd, kind)) return;
  T_EVENT_TOPIC(0, "T_event_fdset_epoll: epoll setting socket/type: %d/%d ", fd, kind);
  T_event_bit_set(env, fd, kind);
  int op = epoll_sync(env, fd, "T_event_fdset_epoll: failed to set socket: %d into epoll set");
  if (op >= 0)
    T_EVENT_TOPIC(0, "T_event_fdset_epoll: epoll set (task %d) socket/type/resulting event: %d/%d/%d ", op, fd,
                  kind, static_cast<int>(epoll_interest(env->epoll_watched[fd])));
}

static void epoll_fdclr(fwd_env *env, int fd, int kind) {
  T_event_epoll_report();
  T_EVENT_TOPIC(0, "T_event_fdclr_epoll: epoll try to clr socket/type: %d/%d", fd, kind);
  if (!T_event_bit(env, fd, kind)) return;
  T_event_bit_clr(env, fd, kind);
  int op = epoll_sync(env, fd, "T_event_fdclr_epoll: failed to clear socket: %d from epoll set");
  if (op >= 0)
    T_EVENT_TOPIC(0, "T_event_fdclr_epoll: epoll clr (task %d) socket/type/resulting event: %d/%d/%d ", op, fd,
                  kind, static_cast<int>(epoll_interest(env->epoll_watched[fd])));
}

// Deleted events are released at the start of the next wait, after the
// dispatch that may still look them up.
static void epoll_deleted(fwd_env *env, T_io_event *event) { T_event_removal_append(env, event); }

// Calls the handlers of (fd, kind) when the kind is still watched: a handler
// earlier in this round may have deleted or suspended it.
static bool epoll_dispatch_kind(fwd_env *env, int fd, int kind, uint32_t events) {
  if (!T_event_bit(env, fd, kind)) return false;
  T_io_event *event = T_get_event(env, fd, kind);
  if (!event) {
    T_EVENT_ERROR(0, "T_event_mainloop_iter_epoll: T_get_event() FAILED for sock %d, type %d, with event %d", fd,
                  kind, static_cast<int>(events));
  } else if (!event->deleted && !event->suspended) {
    T_event_call_handlers(env, event);
  }
  return true;
}

static int epoll_wait_dispatch(fwd_env *env, const struct timespec *timeout) {
  T_event_removal_release(env);
  if (!env->epoll_events) {
    env->epoll_events = calloc(T_EPOLL_MAX_EVENTS, sizeof(struct epoll_event));
    if (!env->epoll_events) {
      T_EVENT_ERROR(-1, "T_event_mainloop_iter_epoll: waiting for sockets to be available failed");
      return -1;
    }
  }
  auto *events = static_cast<struct epoll_event *>(env->epoll_events);
  int ms = -1;
  if (timeout) ms = static_cast<int>(timeout->tv_sec * 1000 + timeout->tv_nsec / 1000000);
  sigset_t mask;
  const sigset_t *wait_mask = T_event_wait_mask(env, &mask);
  int n = epoll_pwait(env->epoll_fd, events, T_EPOLL_MAX_EVENTS, ms, wait_mask);
  int saved = errno;
  T_event_call_post_poll(env);
  errno = saved;
  if (n == 0) return 1;
  T_EVENT_TOPIC(2, "T_event_mainloop_iter_epoll: epoll get signals for  N=%d events", n);
  if (n < 0) {
    if (saved == EINTR) return 1;
    T_EVENT_ERROR(saved, "T_event_mainloop_iter_epoll: waiting for sockets to be available failed");
    return -1;
  }
  for (int i = 0; i < n; i++) {
    int fd = events[i].data.fd;
    uint32_t e = events[i].events;
    T_EVENT_TOPIC(5, "T_event_mainloop_iter_epoll: epoll epoll_wait reports  socket/event %d/%d", fd,
                  static_cast<int>(e));
    bool handled = false;
    if (e & (EPOLLOUT | EPOLLHUP)) handled |= epoll_dispatch_kind(env, fd, T_EVENT_OUT, e);
    if (e & (EPOLLIN | EPOLLPRI | EPOLLHUP)) handled |= epoll_dispatch_kind(env, fd, T_EVENT_IN, e);
    if (e & (EPOLLERR | EPOLLHUP)) handled |= epoll_dispatch_kind(env, fd, T_EVENT_EXP, e);
    if (!handled)
      T_EVENT_TOPIC(0, "T_event_mainloop_iter_epoll: epoll epoll_wait - this event will not be handled  socket/event %d/%d",
                    fd, static_cast<int>(e));
  }
  return 1;
}

const T_event_backend T_event_backend_epoll = {"epoll", epoll_fdset, epoll_fdclr, epoll_deleted,
                                                epoll_wait_dispatch};
