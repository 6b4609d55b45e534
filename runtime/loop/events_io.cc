// Socket events: registration, suspension, deletion and the calling of the
// handlers of a ready (descriptor, kind).
#include <stdlib.h>

#include "base/container/hash.h"
#include "runtime/loop/internal/events_backend.h"
#include "runtime/loop/internal/events_log.h"

// Events by key: the kind in the top bits, the descriptor's low 30 bits below.
static void *T_event_key(int fd, int kind)
{
    // For example, kind 2 (T_EVENT_EXP) on descriptor 5 gives 0x80000005. Every descriptor
    // accepted below HV_FD_SETSIZE fits in the low 30 bits, so no two pairs share a key.
    return hash_int_key((static_cast<uint32_t>(kind) << 30) | (static_cast<uint32_t>(fd) & 0x3fffffff));
}

const char *T_event__type_name(int kind)
{
    switch (kind) {
    case T_EVENT_IN:
        return "in";
    case T_EVENT_OUT:
        return "out";
    case T_EVENT_EXP:
        return "exp";
    default:
        return "???";
    }
}

int T_event__table_create(fwd_env *env)
{
    // The table holds only pointers. The records are freed by walking env->events in
    // T_event__table_destroy, not through the table.
    env->events_hash = hash_create_with_destr(256, hash_intvalue, hash_intcmp, nullptr, nullptr, 0);
    return env->events_hash ? 0 : -1;
}

static void T_event_release(T_io_event *event)
{
    for (T_io_handler *h = event->handlers; h;) {
        T_io_handler *next = h->next;
        free(h);
        h = next;
    }
    free(event);
}

void T_event__table_destroy(fwd_env *env)
{
    // Walks the list rather than the table, because the list also holds records marked deleted
    // that still await their release.
    for (T_io_event *e = env->events; e;) {
        T_io_event *next = e->next;
        T_event_release(e);
        e = next;
    }
    env->events = nullptr;
    hash_destroy(env->events_hash);
    env->events_hash = nullptr;
}

static bool T_event_valid(int fd, int kind, const char *who)
{
    // Kinds 0 to 2 are T_EVENT_IN, T_EVENT_OUT and T_EVENT_EXP.
    if (fd < 0 || kind < 0 || kind > 2) {
        T_EVENT_ERROR(0, "%s: bad socket/type: %d/%d", who, fd, kind);
        return false;
    }
    if (fd >= HV_FD_SETSIZE) {
        T_EVENT_ERROR(0, "%s: HV_FD_SETSIZE limit (%d) reached for socket/type: %d/%d", who, HV_FD_SETSIZE,
                      fd, kind);
        return false;
    }
    return true;
}

T_io_event *T_get_event(fwd_env *env, int fd, int kind)
{
    // Applies the same bounds as T_event_valid but logs nothing, so callers can probe any pair. An
    // unknown or out-of-range pair gives null.
    if (fd < 0 || kind < 0 || kind > 2 || fd >= HV_FD_SETSIZE)
        return nullptr;
    return static_cast<T_io_event *>(hash_lookup(env->events_hash, T_event_key(fd, kind)));
}

void T_event_remove(fwd_env *env, T_io_event *event)
{
    T_EVENT_TOPIC(0, "T_event_remove: deleting event with socket/type %d/%d", event->fd, event->type);
    // The record is taken out of both the table and the doubly linked list before it is freed. A
    // null prev means the record is the list head.
    hash_delete(env->events_hash, T_event_key(event->fd, event->type));
    if (event->prev)
        event->prev->next = event->next;
    else
        env->events = event->next;
    if (event->next)
        event->next->prev = event->prev;
    T_event_release(event);
}

// Handlers run newest first; a handler that deletes, suspends or replaces
// the event ends the round, so nothing released or stale is called.
void T_event__call_handlers(fwd_env *env, T_io_event *event)
{
    // Cleared first, so only a revival made by a handler during this round can end it.
    event->changed = 0;
    for (T_io_handler *h = event->handlers; h;) {
        // next is read before the call. A handler that revives this event frees the whole handler
        // list, which is why the check below stops the loop before it uses next.
        T_io_handler *next = h->next;
        if (h->envflag)
            reinterpret_cast<T_io_func_e>(h->function)(env, event->fd, h->opaque);
        else
            reinterpret_cast<T_io_func>(h->function)(event->fd, h->opaque);
        // For example, if a handler deletes its event and then registers it again, deleted is back
        // to 0 but changed is 1, so the round stops instead of calling a freed handler.
        if (event->deleted || event->suspended || event->changed)
            break;
        h = next;
    }
}

static T_io_event *T_event_new_record(fwd_env *env, int fd, int kind)
{
    T_EVENT_TOPIC(0, "T_event_do_set:  setting brand new socket/type: %d/%d ", fd, kind);
    // calloc starts the record with no handlers and with the suspended, deleted and changed flags
    // all clear.
    auto *event = static_cast<T_io_event *>(calloc(1, sizeof(T_io_event)));
    if (!event) {
        T_EVENT_DEBUG(-1, "T_event_do_set: calloc(1,%d)", static_cast<int>(sizeof(T_io_event)));
        return nullptr;
    }
    // The record enters the table before it is linked into the list. If the insert fails, the
    // record is freed and the list is left untouched.
    if (!hash_insert(env->events_hash, T_event_key(fd, kind), event)) {
        T_EVENT_DEBUG(0, "T_event_do_set: hash_insert()");
        free(event);
        return nullptr;
    }
    event->fd = fd;
    event->type = static_cast<T_event_type>(kind);
    event->env = env;
    // Pushed at the head, which keeps env->events newest first.
    event->next = env->events;
    if (env->events)
        env->events->prev = event;
    env->events = event;
    return event;
}

static void T_event_do_set(fwd_env *env, int fd, int kind, void (*fn)(), void *opaque, int envflag)
{
    env = T_env__resolve(env);
    if (!env || !T_event_valid(fd, kind, "T_event_do_set"))
        return;
    T_io_event *event = T_get_event(env, fd, kind);
    const T_event_backend *backend = T_event__backend_get();
    // The back end is asked for room only when a new record is needed. The epoll back end always
    // grants it.
    if (!event) {
        if (!backend->room(env, fd, kind))
            return;
        event = T_event_new_record(env, fd, kind);
        if (!event)
            return;
    }
    if (event->deleted) {
        // Revived before its release: the old handlers go, and a round of
        // calls in progress on it stops.
        for (T_io_handler *h = event->handlers; h;) {
            T_io_handler *next = h->next;
            free(h);
            h = next;
        }
        event->handlers = nullptr;
        event->deleted = 0;
        event->changed = 1;
        // If the back end refuses the revival, the record is left with no handlers, and no watch
        // bit is set.
        if (!backend->revived(env, event))
            return;
    }
    // Registering again also ends a suspension.
    event->suspended = 0;
    // Every call adds a handler, even one with the same function and opaque, so registering twice
    // means two calls for each readiness. If this allocation fails, the descriptor is still
    // watched.
    auto *h = static_cast<T_io_handler *>(calloc(1, sizeof(T_io_handler)));
    if (!h) {
        T_EVENT_DEBUG(-1, "T_event_do_set: calloc(1,%d)", static_cast<int>(sizeof(T_io_handler)));
    } else {
        h->function = fn;
        h->opaque = opaque;
        h->envflag = envflag;
        h->next = event->handlers;
        event->handlers = h;
    }
    // Run after the handler is attached, so any wait that reports the descriptor finds a handler
    // to call. The epoll back end returns at once when the bit is already set.
    backend->fdset(env, fd, kind);
}

static void T_event_do_del(fwd_env *env, int fd, int kind)
{
    env = T_env__resolve(env);
    if (!env)
        return;
    T_EVENT_TOPIC(0, "T_event_do_del: marking for deletion socket/type: %d/%d ", fd, kind);
    T_io_event *event = T_get_event(env, fd, kind);
    if (!event) {
        T_EVENT_DEBUG(0, "T_event_do_del: no event for socket/type: %d/%d ", fd, kind);
        return;
    }
    // A second delete before the release does nothing, so the back end's deleted hook runs only
    // once for each record.
    if (event->deleted)
        return;
    event->deleted = 1;
    const T_event_backend *backend = T_event__backend_get();
    // Watching stops now, but the record lives on until the back end releases it. A dispatch still
    // running can then look it up and see that it is deleted.
    backend->fdclr(env, fd, kind);
    backend->deleted(env, event);
}

static void T_event_do_suspend(fwd_env *env, int fd, int kind)
{
    env = T_env__resolve(env);
    if (!env)
        return;
    T_io_event *event = T_get_event(env, fd, kind);
    if (!event) {
        T_EVENT_DEBUG(0, "T_event_do_suspend: no event for socket/type: %d/%d ", fd, kind);
        return;
    }
    if (event->suspended)
        return;
    // Unlike a delete, a suspension keeps the record and its handlers; only the watch is dropped,
    // and a resume restores it.
    event->suspended = 1;
    T_event__backend_get()->fdclr(env, fd, kind);
}

static void T_event_do_resume(fwd_env *env, int fd, int kind)
{
    env = T_env__resolve(env);
    if (!env)
        return;
    T_io_event *event = T_get_event(env, fd, kind);
    // A deleted event stays unwatched until a registration revives it:
    // watching it again would leave its bit set after its release, with no
    // handler left to serve the descriptor and the loop never running dry.
    if (!event || !event->suspended || event->deleted)
        return;
    event->suspended = 0;
    T_event__backend_get()->fdset(env, fd, kind);
}

// Turns any handler pointer into the generic type stored in T_io_handler. envflag records which
// real signature the handler is cast back to when it is called.
template <typename F> static void (*T_io_generic(F fn))()
{
    return reinterpret_cast<void (*)()>(fn);
}

void T_event_set_socket_e(fwd_env *env, int fd, T_io_func fn, void *opaque)
{
    T_event_do_set(env, fd, T_EVENT_IN, T_io_generic(fn), opaque, 0);
}
void T_event_set_socket(int fd, T_io_func fn, void *opaque)
{
    T_event_set_socket_e(nullptr, fd, fn, opaque);
}
void T_event_set_socket_ef(fwd_env *env, int fd, T_io_func_e fn, void *opaque)
{
    T_event_do_set(env, fd, T_EVENT_IN, T_io_generic(fn), opaque, 1);
}
void T_event_set_file_e(fwd_env *env, int fd, T_io_func fn, void *opaque)
{
    // A file descriptor is registered exactly like a socket for reading, under T_EVENT_IN.
    T_event_set_socket_e(env, fd, fn, opaque);
}
void T_event_set_file(int fd, T_io_func fn, void *opaque)
{
    T_event_set_socket_e(nullptr, fd, fn, opaque);
}
void T_event_set_out_socket_e(fwd_env *env, int fd, T_io_func fn, void *opaque)
{
    T_event_do_set(env, fd, T_EVENT_OUT, T_io_generic(fn), opaque, 0);
}
void T_event_set_out_socket(int fd, T_io_func fn, void *opaque)
{
    T_event_set_out_socket_e(nullptr, fd, fn, opaque);
}
void T_event_set_exception_socket_e(fwd_env *env, int fd, T_io_func fn, void *opaque)
{
    T_event_do_set(env, fd, T_EVENT_EXP, T_io_generic(fn), opaque, 0);
}
void T_event_set_exception_socket(int fd, T_io_func fn, void *opaque)
{
    T_event_set_exception_socket_e(nullptr, fd, fn, opaque);
}

void T_event_del_socket_e(fwd_env *env, int fd)
{
    T_event_do_del(env, fd, T_EVENT_IN);
}
void T_event_del_socket(int fd)
{
    T_event_do_del(nullptr, fd, T_EVENT_IN);
}
void T_event_del_out_socket_e(fwd_env *env, int fd)
{
    T_event_do_del(env, fd, T_EVENT_OUT);
}
void T_event_del_out_socket(int fd)
{
    T_event_do_del(nullptr, fd, T_EVENT_OUT);
}
void T_event_del_exception_socket_e(fwd_env *env, int fd)
{
    T_event_do_del(env, fd, T_EVENT_EXP);
}
void T_event_del_exception_socket(int fd)
{
    T_event_do_del(nullptr, fd, T_EVENT_EXP);
}

void T_event_suspend_socket_e(fwd_env *env, int fd)
{
    T_event_do_suspend(env, fd, T_EVENT_IN);
}
void T_event_suspend_out_socket_e(fwd_env *env, int fd)
{
    T_event_do_suspend(env, fd, T_EVENT_OUT);
}
void T_event_suspend_exception_socket_e(fwd_env *env, int fd)
{
    T_event_do_suspend(env, fd, T_EVENT_EXP);
}
void T_event_resume_socket_e(fwd_env *env, int fd)
{
    T_event_do_resume(env, fd, T_EVENT_IN);
}
void T_event_resume_out_socket_e(fwd_env *env, int fd)
{
    T_event_do_resume(env, fd, T_EVENT_OUT);
}
void T_event_resume_exception_socket_e(fwd_env *env, int fd)
{
    T_event_do_resume(env, fd, T_EVENT_EXP);
}

void T_event_clear_all_e(fwd_env *env)
{
    env = T_env__resolve(env);
    if (!env)
        return;
    T_EVENT_TOPIC(0, "T_env_clear_all_e: entering ");
    // Marks each record deleted and unwatched. Records already deleted are skipped inside
    // T_event_do_del.
    for (T_io_event *e = env->events; e; e = e->next)
        T_event_do_del(env, e->fd, e->type);
    // With nothing watched, max_fd goes back to 0. The next registration raises it again, as
    // epoll_sync does.
    env->max_fd = 0;
}

void T_event_clear_all()
{
    T_event_clear_all_e(nullptr);
}

void T_iter_io_events(fwd_env *env, void (*fn)(T_io_event *event))
{
    env = T_env__resolve(env);
    if (!env)
        return;
    // The callback also sees records that are suspended or marked deleted.
    for (T_io_event *e = env->events; e; e = e->next)
        fn(e);
}
