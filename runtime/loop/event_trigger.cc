// Cross-thread triggers. Raises are queued per trigger number and data
// value under the context's mutex; a notification queue of trigger numbers
// and at most one outstanding wake-up byte bring the loop's thread to the
// delivery handler, which calls the handlers with the mutex released.
#include "runtime/loop/event_trigger.h"

#include <stdlib.h>
#include <sys/socket.h>

#include <atomic>
#include <new>
#include <type_traits>

#include "base/container/hash.h"
#include "runtime/loop/internal/events_backend.h"
#include "runtime/loop/internal/events_log.h"
#include "runtime/loop/internal/trigger_ctx.h"
#include "runtime/net/sockets.h"
#include "runtime/thread/mt_mutex.h"

namespace {

constexpr unsigned kStay = 0x2;
constexpr unsigned kSuspended = 0x1;

} // namespace

// The context's own records. Named with the module's prefix, outside an
// unnamed namespace, because the context and the iterator, which other
// files name, hold them.
struct T_trigger_raise {
    unsigned flags;
    void *data;
    uint64_t seq;
    T_trigger_raise *next;
};

struct T_trigger_handler {
    unsigned flags;
    T_trigger_func function;
    void *opaque;
    uint64_t reg_seq;
    uint64_t last; // sequence of the last raise delivered, 0 = none
    T_trigger_handler *next;
};

struct T_trigger {
    T_trigger_raise *raise_head, *raise_tail;
    T_trigger_handler *handler_head, *handler_tail;
};

struct T_trigger_note {
    int trigger;
    T_trigger_note *next;
};

struct TCTX {
    hv_hash *TCTX_hash = nullptr; // trigger number -> T_trigger
    T_trigger_note *head = nullptr, *tail = nullptr;
    MtMutex *TCTX_mutex = nullptr;
};

struct T_trigger_iter {
    fwd_env *env;
    int trigger;
    T_trigger_handler *last;
};

// The library-wide critical section guards the creation, the lookup and the
// teardown of every environment's trigger context. Lock order: the section,
// then a context's mutex.
static std::atomic<int> g_trigger_ids;
static std::atomic<uint64_t> g_trigger_seq;
static std::atomic<int> g_trigger_ordered;

static uint64_t T_trigger_next_seq()
{
    return ++g_trigger_seq;
}

int T_event_new_trigger_id()
{
    return ++g_trigger_ids;
}

int T_event_trigger_set_ordered()
{
    g_trigger_ordered = 1;
    return 1;
}

static int T_event_trigger_call_ordered_handler(int fd, void *opaque);

static int T_event_trigger_set_socket(fwd_env *env)
{
    if (env->trigger_users > 0) {
        env->trigger_users++;
        return 0;
    }
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
        T_EVENT_ERROR(-1, "T_event_trigger_set_socket : Failed to create pipe");
        return -1;
    }
    int size = 65535;
    if (setsockopt(sv[0], SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0)
        T_EVENT_DEBUG(-1, "T_event_trigger_set_socket: setsockopt(SO_RCVBUF) failed");
    if (setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0)
        T_EVENT_DEBUG(-1, "T_event_trigger_set_socket: setsockopt(SO_SNDBUF) failed");
    SkSetNonBlock(sv[0]);
    SkSetNonBlock(sv[1]);
    env->trigger_rd = sv[0];
    env->trigger_wr = sv[1];
    T_event_set_socket_e(env, sv[0], T_event_trigger_call_ordered_handler, env);
    env->trigger_users = 1;
    return 0;
}

// One user less of the socket pair; the last one closes it.
static void T_trigger_close_socket(fwd_env *env)
{
    if (env->trigger_users > 0 && --env->trigger_users > 0)
        return;
    if (env->trigger_rd < 0)
        return;
    T_event_del_socket_e(env, env->trigger_rd);
    SkClose(env->trigger_rd);
    SkClose(env->trigger_wr);
    env->trigger_rd = -1;
    env->trigger_wr = -1;
}

static TCTX *T_trigger_ctx_new(fwd_env *env)
{
    auto *ctx = new (std::nothrow) TCTX;
    if (!ctx)
        return nullptr;
    ctx->TCTX_hash = hash_create_with_destr(1021, hash_intvalue, hash_intcmp, nullptr, nullptr, 0);
    if (!ctx->TCTX_hash) {
        delete ctx;
        return nullptr;
    }
    T_event_trigger_set_socket(env);
    ctx->TCTX_mutex = MtMutexCreate(nullptr);
    if (!ctx->TCTX_mutex) {
        T_EVENT_DEBUG(0, "T_event_trigger_raise_op: TCTX_mutex is NULL");
        T_trigger_close_socket(env);
        hash_destroy(ctx->TCTX_hash);
        delete ctx;
        return nullptr;
    }
    return ctx;
}

// The environment's context with its mutex held, made first when `create`
// is set; null when there is none.
static TCTX *T_trigger_lock(fwd_env *env, bool create)
{
    if (MtBeginCS() != 0)
        return nullptr;
    if (!env->tctx && create)
        env->tctx = T_trigger_ctx_new(env);
    TCTX *ctx = env->tctx;
    if (ctx && MtMutexLock(ctx->TCTX_mutex) != 0) {
        T_EVENT_DEBUG(0, "T_event_trigger_raise_op: MtMutexLock failed");
        ctx = nullptr;
    }
    MtEndCS();
    return ctx;
}

static void T_trigger_relock(TCTX *ctx)
{
    MtMutexLock(ctx->TCTX_mutex);
}
static void T_trigger_unlock(TCTX *ctx)
{
    MtMutexUnLock(ctx->TCTX_mutex);
}

static T_trigger *T_trigger_find(TCTX *ctx, int trigger)
{
    return static_cast<T_trigger *>(hash_lookup(ctx->TCTX_hash, hash_int_key(trigger)));
}

static T_trigger *T_trigger_find_or_make(TCTX *ctx, int trigger)
{
    T_trigger *rec = T_trigger_find(ctx, trigger);
    if (rec)
        return rec;
    rec = static_cast<T_trigger *>(calloc(1, sizeof(T_trigger)));
    if (!rec)
        return nullptr;
    if (!hash_insert(ctx->TCTX_hash, hash_int_key(trigger), rec)) {
        free(rec);
        return nullptr;
    }
    return rec;
}

// Puts `n`, whose next is null, at the tail of the list `head`, `tail`.
template <class Node> static void T_trigger_append(Node *&head, Node *&tail, Node *n)
{
    if (tail)
        tail->next = n;
    else
        head = n;
    tail = n;
}

// Wakes the loop for `trigger`; called with the context's mutex held. One
// wake-up byte at most is outstanding, however many notes are queued.
static int T_event_trigger_signal_mainloop(fwd_env *env, TCTX *ctx, int trigger)
{
    if (env->trigger_wr < 0) {
        T_EVENT_DEBUG(0, "T_event_trigger_signal_mainloop : socket is not ready");
        return -1;
    }
    if (SkBytesToRead(env->trigger_rd) <= 0 && SkWrite(env->trigger_wr, ".", 1) != 1) {
        T_EVENT_DEBUG(-1, "T_event_trigger_signal_mainloop : write failed");
        return -1;
    }
    auto *note = static_cast<T_trigger_note *>(malloc(sizeof(T_trigger_note)));
    if (!note)
        return -1;
    note->trigger = trigger;
    note->next = nullptr;
    T_trigger_append(ctx->head, ctx->tail, note);
    return 0;
}

static T_trigger_handler *T_trigger_find_handler(T_trigger *rec, T_trigger_func fn, void *opaque)
{
    for (T_trigger_handler *h = rec ? rec->handler_head : nullptr; h; h = h->next)
        if (h->function == fn && h->opaque == opaque)
            return h;
    return nullptr;
}

int T_event_set_trigger_e(fwd_env *env, int trigger, T_trigger_func fn, void *opaque)
{
    env = T_env__resolve(env);
    if (!env)
        return -1;
    TCTX *ctx = T_trigger_lock(env, true);
    if (!ctx)
        return -1;
    T_trigger *rec = T_trigger_find_or_make(ctx, trigger);
    // Unordered delivery wakes the loop so that raises already pending reach
    // the new handler.
    if (!rec || (!g_trigger_ordered && T_event_trigger_signal_mainloop(env, ctx, trigger) != 0)) {
        T_trigger_unlock(ctx);
        return -1;
    }
    bool found = false;
    for (T_trigger_handler *h = rec->handler_head; h; h = h->next) {
        if (h->function == fn && h->opaque == opaque) {
            h->last = 0;
            h->reg_seq = T_trigger_next_seq();
            found = true;
        }
    }
    if (!found) {
        auto *h = static_cast<T_trigger_handler *>(calloc(1, sizeof(T_trigger_handler)));
        if (!h) {
            T_trigger_unlock(ctx);
            return -1;
        }
        h->function = fn;
        h->opaque = opaque;
        h->reg_seq = T_trigger_next_seq();
        T_trigger_append(rec->handler_head, rec->handler_tail, h);
    }
    T_trigger_unlock(ctx);
    return 0;
}

// Takes `n`, which follows `prev` (null when it is the first), out of the
// record's list (`head`, `tail`) and frees it.
template <class Node>
static void T_trigger_unlink(T_trigger *rec, Node *T_trigger::*head, Node *T_trigger::*tail,
                             std::type_identity_t<Node> *prev, std::type_identity_t<Node> *n)
{
    if (prev)
        prev->next = n->next;
    else
        rec->*head = n->next;
    if (rec->*tail == n)
        rec->*tail = prev;
    free(n);
}

// Unlinks and frees the first node of the record's list (`head`, `tail`)
// that `match` accepts, then wakes the loop so that it notices; -1 when no
// node matches.
template <class Node, class Match>
static int T_trigger_remove(fwd_env *env, int trigger, Node *T_trigger::*head, Node *T_trigger::*tail,
                            Match match)
{
    env = T_env__resolve(env);
    TCTX *ctx = env ? T_trigger_lock(env, false) : nullptr;
    if (!ctx)
        return -1;
    T_trigger *rec = T_trigger_find(ctx, trigger);
    Node *prev = nullptr, *n = rec ? rec->*head : nullptr;
    while (n && !match(n)) {
        prev = n;
        n = n->next;
    }
    if (!n) {
        T_trigger_unlock(ctx);
        return -1;
    }
    T_trigger_unlink(rec, head, tail, prev, n);
    int rc = T_event_trigger_signal_mainloop(env, ctx, trigger);
    T_trigger_unlock(ctx);
    return rc;
}

int T_event_del_trigger_e(fwd_env *env, int trigger, T_trigger_func fn, void *opaque)
{
    return T_trigger_remove(
        env, trigger, &T_trigger::handler_head, &T_trigger::handler_tail,
        [&](const T_trigger_handler *h) { return h->function == fn && h->opaque == opaque; });
}

static int T_event_trigger_raise_op(fwd_env *env, int trigger, void *data, bool stay)
{
    env = T_env__resolve(env);
    TCTX *ctx = env ? T_trigger_lock(env, stay) : nullptr;
    if (!ctx)
        return -1;
    T_trigger *rec = stay ? T_trigger_find_or_make(ctx, trigger) : T_trigger_find(ctx, trigger);
    if (!rec || (!stay && !rec->handler_head) || T_event_trigger_signal_mainloop(env, ctx, trigger) != 0) {
        T_trigger_unlock(ctx);
        return -1;
    }
    T_trigger_raise *prev = nullptr, *r = rec->raise_head;
    while (r && r->data != data) {
        prev = r;
        r = r->next;
    }
    if (r && (r->flags & kStay)) {
        T_trigger_unlock(ctx);
        return 0;
    }
    if (r) {
        // Moves to the tail with a new sequence: the list stays in raise order.
        if (r != rec->raise_tail) {
            if (prev)
                prev->next = r->next;
            else
                rec->raise_head = r->next;
            r->next = nullptr;
            T_trigger_append(rec->raise_head, rec->raise_tail, r);
        }
    } else {
        r = static_cast<T_trigger_raise *>(calloc(1, sizeof(T_trigger_raise)));
        if (!r) {
            T_trigger_unlock(ctx);
            return -1;
        }
        r->data = data;
        T_trigger_append(rec->raise_head, rec->raise_tail, r);
    }
    r->seq = T_trigger_next_seq();
    r->flags = stay ? kStay : 0;
    T_trigger_unlock(ctx);
    return 0;
}

int T_event_raise_trigger_e(fwd_env *env, int trigger, void *data)
{
    return T_event_trigger_raise_op(env, trigger, data, false);
}

int T_event_raise_stay_trigger_e(fwd_env *env, int trigger, void *data)
{
    return T_event_trigger_raise_op(env, trigger, data, true);
}

int T_event_unraise_trigger_e(fwd_env *env, int trigger, void *data)
{
    return T_trigger_remove(env, trigger, &T_trigger::raise_head, &T_trigger::raise_tail,
                            [&](const T_trigger_raise *r) { return r->data == data; });
}

int T_event_israised_trigger_e(fwd_env *env, int trigger, void *data)
{
    env = T_env__resolve(env);
    TCTX *ctx = env ? T_trigger_lock(env, false) : nullptr;
    if (!ctx)
        return 0;
    T_trigger *rec = T_trigger_find(ctx, trigger);
    int raised = 0;
    for (T_trigger_raise *r = rec ? rec->raise_head : nullptr; r && !raised; r = r->next)
        raised = r->data == data;
    T_trigger_unlock(ctx);
    return raised;
}

static int T_trigger_set_suspended(fwd_env *env, int trigger, T_trigger_func fn, void *opaque, bool suspend)
{
    env = T_env__resolve(env);
    TCTX *ctx = env ? T_trigger_lock(env, false) : nullptr;
    if (!ctx)
        return -1;
    T_trigger_handler *h = T_trigger_find_handler(T_trigger_find(ctx, trigger), fn, opaque);
    int rc = -1;
    if (h && suspend) {
        h->flags |= kSuspended;
        rc = 0;
    } else if (h) {
        // Woken so that the handler receives what it missed.
        h->flags &= ~kSuspended;
        rc = T_event_trigger_signal_mainloop(env, ctx, trigger);
    }
    T_trigger_unlock(ctx);
    return rc;
}

int T_event_suspend_trigger_e(fwd_env *env, int trigger, T_trigger_func fn, void *opaque)
{
    return T_trigger_set_suspended(env, trigger, fn, opaque, true);
}

int T_event_resume_trigger_e(fwd_env *env, int trigger, T_trigger_func fn, void *opaque)
{
    return T_trigger_set_suspended(env, trigger, fn, opaque, false);
}

int T_event_set_trigger(int trigger, T_trigger_func fn, void *opaque)
{
    return T_event_set_trigger_e(nullptr, trigger, fn, opaque);
}
int T_event_del_trigger(int trigger, T_trigger_func fn, void *opaque)
{
    return T_event_del_trigger_e(nullptr, trigger, fn, opaque);
}
int T_event_raise_trigger(int trigger, void *data)
{
    return T_event_raise_trigger_e(nullptr, trigger, data);
}
int T_event_raise_stay_trigger(int trigger, void *data)
{
    return T_event_raise_stay_trigger_e(nullptr, trigger, data);
}
int T_event_unraise_trigger(int trigger, void *data)
{
    return T_event_unraise_trigger_e(nullptr, trigger, data);
}
int T_event_israised_trigger(int trigger, void *data)
{
    return T_event_israised_trigger_e(nullptr, trigger, data);
}
int T_event_suspend_trigger(int trigger, T_trigger_func fn, void *opaque)
{
    return T_event_suspend_trigger_e(nullptr, trigger, fn, opaque);
}
int T_event_resume_trigger(int trigger, T_trigger_func fn, void *opaque)
{
    return T_event_resume_trigger_e(nullptr, trigger, fn, opaque);
}

// Frees every node of a singly linked list.
template <class Node> static void T_trigger_free_list(Node *n)
{
    while (n) {
        Node *next = n->next;
        free(n);
        n = next;
    }
}

static void T_trigger_free(T_trigger *rec)
{
    T_trigger_free_list(rec->raise_head);
    T_trigger_free_list(rec->handler_head);
    free(rec);
}

// Frees a context already taken out of its environment.
static void T_trigger_ctx_free(TCTX *ctx)
{
    if (hash_iterator *it = hash_iterator_create(ctx->TCTX_hash)) {
        while (void *rec = hash_iterator_next(it))
            T_trigger_free(static_cast<T_trigger *>(rec));
        hash_iterator_destroy(it);
    }
    hash_destroy(ctx->TCTX_hash);
    T_trigger_free_list(ctx->head);
    MtMutexDestroy(ctx->TCTX_mutex);
    delete ctx;
}

// Tears the context down once its table is empty; entered with its mutex
// held. To keep the lock order, the mutex is let go and taken again under
// the critical section, and a record made meanwhile keeps the context.
// True when the context is gone (its mutex with it).
static bool T_trigger_ctx_teardown(fwd_env *env, TCTX *ctx)
{
    T_trigger_unlock(ctx);
    MtBeginCS();
    T_trigger_relock(ctx);
    if (hash_nelements(ctx->TCTX_hash) != 0) {
        MtEndCS();
        return false;
    }
    env->tctx = nullptr;
    T_trigger_close_socket(env);
    T_trigger_unlock(ctx);
    T_trigger_ctx_free(ctx);
    MtEndCS();
    return true;
}

void T_event__trigger_destroy_ctx(fwd_env *env)
{
    MtBeginCS();
    TCTX *ctx = env->tctx;
    env->tctx = nullptr;
    MtEndCS();
    if (ctx)
        T_trigger_ctx_free(ctx);
    if (env->trigger_rd >= 0) {
        env->trigger_users = 0;
        SkClose(env->trigger_rd);
        SkClose(env->trigger_wr);
        env->trigger_rd = -1;
        env->trigger_wr = -1;
    }
}

// Drops the record when it holds neither raises nor handlers, and the
// context when that leaves its table empty. Entered with the mutex held;
// true when the context is gone.
static bool T_trigger_release_if_empty(fwd_env *env, TCTX *ctx, int trigger, T_trigger *rec)
{
    if (rec->raise_head || rec->handler_head)
        return false;
    hash_delete(ctx->TCTX_hash, hash_int_key(trigger));
    T_trigger_free(rec);
    return hash_nelements(ctx->TCTX_hash) == 0 && T_trigger_ctx_teardown(env, ctx);
}

// Unordered delivery of one note: each handler registered before the
// cut-off sees each pending raise once. The mutex is let go around every
// call, and the walk starts again afterwards since the call may have
// changed the lists. True when the context is gone.
static bool T_trigger_deliver_unordered(fwd_env *env, TCTX *ctx, int trigger)
{
    uint64_t cutoff = T_trigger_next_seq();
    T_trigger *rec = T_trigger_find(ctx, trigger);
    if (!rec)
        return false;
restart:
    for (T_trigger_raise *prev = nullptr, *r = rec->raise_head; r;) {
        T_trigger_raise *next = r->next;
        if (r->seq > cutoff) {
            prev = r;
            r = next;
            continue;
        }
        bool keep = r->flags & kStay;
        for (T_trigger_handler *h = rec->handler_head; h; h = h->next) {
            if (h->reg_seq > cutoff)
                continue;
            if (h->flags & kSuspended) {
                if (r->seq > h->last)
                    keep = true;
                continue;
            }
            if (!(r->flags & kStay) && r->seq <= h->reg_seq)
                continue;
            if (r->seq <= h->last)
                continue;
            h->last = r->seq;
            if (!h->function)
                return T_trigger_release_if_empty(env, ctx, trigger, rec);
            T_trigger_func fn = h->function;
            void *opaque = h->opaque;
            void *data = r->data;
            T_trigger_unlock(ctx);
            fn(env, trigger, data, opaque);
            T_trigger_relock(ctx);
            goto restart;
        }
        if (keep) {
            prev = r;
        } else {
            T_trigger_unlink(rec, &T_trigger::raise_head, &T_trigger::raise_tail, prev, r);
        }
        r = next;
    }
    return T_trigger_release_if_empty(env, ctx, trigger, rec);
}

// Ordered delivery of one note: the first raise to the first handler.
static bool T_trigger_deliver_ordered(fwd_env *env, TCTX *ctx, int trigger)
{
    uint64_t cutoff = T_trigger_next_seq();
    T_EVENT_DEBUG(0, "T_event_trigger_call_ordered_handler: called for event %d", trigger);
    T_trigger *rec = T_trigger_find(ctx, trigger);
    if (!rec) {
        T_EVENT_DEBUG(0, "T_event_trigger_call_ordered_handler: event not defined");
        return false;
    }
    T_trigger_raise *r = rec->raise_head;
    if (!r) {
        if (rec->handler_head) {
            T_EVENT_DEBUG(0, "T_event_trigger_call_ordered_handler: no events");
            return false;
        }
        T_EVENT_DEBUG(0, "T_event_trigger_call_ordered_handler: destroying event context");
        return T_trigger_release_if_empty(env, ctx, trigger, rec);
    }
    if (r->seq > cutoff) {
        T_EVENT_DEBUG(0, "T_event_trigger_call_ordered_handler: event raised after event processing started");
        return false;
    }
    T_trigger_handler *h = rec->handler_head;
    if (!h) {
        T_EVENT_DEBUG(0, "T_event_trigger_call_ordered_handler: no handler defined");
        return false;
    }
    void *data = r->data;
    T_trigger_unlink(rec, &T_trigger::raise_head, &T_trigger::raise_tail, nullptr, r);
    if (!h->function) {
        T_EVENT_DEBUG(0, "T_event_trigger_call_ordered_handler: NULL handler");
        return false;
    }
    T_trigger_func fn = h->function;
    void *opaque = h->opaque;
    T_trigger_unlock(ctx);
    fn(env, trigger, data, opaque);
    T_trigger_relock(ctx);
    return false;
}

// Leaves the wake-up bytes while notes remain (the loop calls again), reads
// them away when the queue is empty, and writes one when notes remain
// without a byte.
static void T_trigger_settle_bytes(fwd_env *env, TCTX *ctx)
{
    int n = SkBytesToRead(env->trigger_rd);
    if (n < 0) {
        T_EVENT_DEBUG(-1, "trigger_handler: SkBytesToRead failed (rc=%d)", n);
        n = 0;
    }
    if (n > 0 && !ctx->head) {
        char buf[4];
        while (n > 0) {
            ssize_t got = SkRead(env->trigger_rd, buf, n < 4 ? static_cast<size_t>(n) : 4);
            if (got <= 0) {
                if (got < 0)
                    T_EVENT_DEBUG(-1, "trigger_handler: SkRead failed (rc=%d)", static_cast<int>(got));
                break;
            }
            n -= static_cast<int>(got);
        }
    } else if (n == 0 && ctx->head && SkWrite(env->trigger_wr, ".", 1) != 1) {
        T_EVENT_DEBUG(-1, "trigger_handler: SkWrite failed (rc=%d)", 1);
    }
}

// The read handler of the socket pair: handles the notes queued up to now;
// later ones wait for the next call.
static int T_event_trigger_call_ordered_handler(int, void *opaque)
{
    auto *env = static_cast<fwd_env *>(opaque);
    TCTX *ctx = T_trigger_lock(env, false);
    if (!ctx)
        return 0;
    T_trigger_note *last = ctx->tail;
    while (T_trigger_note *note = ctx->head) {
        ctx->head = note->next;
        if (!ctx->head)
            ctx->tail = nullptr;
        int trigger = note->trigger;
        bool was_last = note == last;
        free(note);
        bool gone = g_trigger_ordered ? T_trigger_deliver_ordered(env, ctx, trigger)
                                      : T_trigger_deliver_unordered(env, ctx, trigger);
        if (gone)
            return 0;
        if (was_last)
            break;
    }
    T_trigger_settle_bytes(env, ctx);
    T_trigger_unlock(ctx);
    return 0;
}

T_trigger_iter *T_event_trigger_iter_create(fwd_env *env, int trigger)
{
    env = T_env__resolve(env);
    if (!env)
        return nullptr;
    auto *iter = static_cast<T_trigger_iter *>(calloc(1, sizeof(T_trigger_iter)));
    if (!iter)
        return nullptr;
    iter->env = env;
    iter->trigger = trigger;
    return iter;
}

int T_event_trigger_iter_next(T_trigger_iter *iter, T_trigger_func *fn, void **opaque)
{
    TCTX *ctx = T_trigger_lock(iter->env, false);
    if (!ctx)
        return 0;
    T_trigger *rec = T_trigger_find(ctx, iter->trigger);
    T_trigger_handler *h = rec ? rec->handler_head : nullptr;
    if (iter->last) {
        while (h && h != iter->last)
            h = h->next;
        h = h ? h->next : nullptr;
    }
    iter->last = h;
    if (h) {
        *fn = h->function;
        *opaque = h->opaque;
    }
    T_trigger_unlock(ctx);
    return h ? 1 : 0;
}

void T_event_trigger_iter_destroy(T_trigger_iter *iter)
{
    free(iter);
}
