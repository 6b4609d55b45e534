// Life of a connection: creation, bringing the loop's events in line with
// what the connection wants, the inactivity time-out, pausing, moving between
// environments, and the deferred teardown.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/conn/fwpipe.h"
#include "runtime/conn/internal/fwasync_int.h"

// Declared ahead because the scheduling helpers and fwasync_cancel_calls name these callbacks
// before their definitions.
static void fwasync_mux_in_call(void *opaque);
static void fwasync_mux_out_call(void *opaque);

// The monotonic clock keeps the once-a-second re-arm check in fwasync_set_events unaffected by
// changes of the wall clock. The result is milliseconds with fractions.
static double fwasync_now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1000000.0;
}

static void fwasync_register_events(FwConn *conn)
{
    // The suspended flags are cleared below because each side's events are set afresh here.
    // fwasync_set_events then issues a suspend or resume only where a flag disagrees with what it
    // wants.
    T_event_set_socket_e(conn->env, conn->fd, fwasync__mux_in_event, conn);
    if (conn->has_exception_event)
        T_event_set_exception_socket_e(conn->env, conn->fd, fwasync__mux_exp_event, conn);
    T_event_set_out_socket_e(conn->env, conn->fd, fwasync_mux_out, conn);
    conn->read_suspended = false;
    conn->write_suspended = false;
}

FwConn *fwasync_do_new_conn(fwd_env *env, int fd, int flags)
{
    FwConn *conn = static_cast<FwConn *>(calloc(1, sizeof(FwConn)));
    // Both allocations are tried before either is checked. On failure both are freed, which does
    // nothing for the one that is null.
    FwConnAddrs *addrs = static_cast<FwConnAddrs *>(calloc(1, sizeof(FwConnAddrs)));
    if (!conn || !addrs) {
        fwasync_error("%s: calloc(1, %d) failed", "fwasync_do_new_conn", int(sizeof(FwConn)));
        free(conn);
        free(addrs);
        return nullptr;
    }
    conn->addrs = addrs;
    conn->env = env;
    conn->fd = fd;
    conn->maxbuf = fwasync_get_maxbuf();
    // Without this flag the addresses stay zeroed, as fwasync_new_pipe_e leaves them. addrs is
    // always allocated, so fwasync__conn_params_known_peer can still fill them later.
    if (flags & FWASYNC_NEW_READ_ADDRS)
        fwasync_conn_params_ex(fd, addrs->local, addrs->peer, &conn->local_addr, &conn->local_port,
                               &conn->peer_addr, &conn->peer_port);
    conn->has_exception_event = (flags & FWASYNC_NEW_EXCEPTION) ? 1 : 0;
    fwasync_register_events(conn);
    // A new connection wants nothing yet. With no request and no queue, set_events suspends its
    // read and write events and cancels the time-out until the owner asks for input or sends.
    fwasync_set_events(conn);
    return conn;
}

FwConn *fwasync_new_conn_e(fwd_env *env, int fd)
{
    return fwasync_do_new_conn(env, fd, FWASYNC_NEW_READ_ADDRS | FWASYNC_NEW_EXCEPTION);
}

FwConn *fwasync_new_conn(int fd)
{
    return fwasync_new_conn_e(nullptr, fd);
}

// Removes every callback the connection may have scheduled and clears the flags that guard against
// double scheduling, so the sched helpers can schedule again afterwards.
static void fwasync_cancel_calls(FwConn *conn)
{
    T_event_desched_e(conn->env, fwasync_mux_timeout, conn);
    T_event_desched_e(conn->env, fwasync_mux_in_call, conn);
    T_event_desched_e(conn->env, fwasync_connect_timeout, conn);
    T_event_desched_e(conn->env, fwasync__connected_call, conn);
    T_event_desched_e(conn->env, fwasync_mux_out_call, conn);
    conn->read_scheduled = false;
    conn->write_scheduled = false;
    conn->timeout_armed_at = 0.0;
}

static void fwasync_delete_events(FwConn *conn)
{
    // A sub-connection has no descriptor and so no socket events.
    if (conn->fd < 0)
        return;
    if (conn->has_exception_event)
        T_event_del_exception_socket_e(conn->env, conn->fd);
    T_event_del_socket_e(conn->env, conn->fd);
    T_event_del_out_socket_e(conn->env, conn->fd);
}

// A closing connection schedules nothing: its teardown may already be due
// before the call would run.
void fwasync__sched_mux_in(FwConn *conn)
{
    if (conn->read_scheduled || conn->closing)
        return;
    conn->read_scheduled = true;
    T_event_sched_e(conn->env, 0, fwasync_mux_in_call, conn);
}

void fwasync__sched_mux_out(FwConn *conn)
{
    if (conn->write_scheduled || conn->closing)
        return;
    conn->write_scheduled = true;
    T_event_sched_e(conn->env, 0, fwasync_mux_out_call, conn);
}

static void fwasync_mux_in_call(void *opaque)
{
    FwConn *conn = static_cast<FwConn *>(opaque);
    // The flag is cleared before dispatching so that the dispatch itself may schedule the next
    // call.
    conn->read_scheduled = false;
    fwasync_do_mux_in(conn->fd, conn, 0);
}

static void fwasync_mux_out_call(void *opaque)
{
    FwConn *conn = static_cast<FwConn *>(opaque);
    conn->write_scheduled = false;
    fwasync_do_mux_out(conn->fd, conn, 0);
}

// Runs an already scheduled write dispatch at once instead of from the loop, but only when its
// queue is fully written or a deferred write failed; the result says whether it ran. Example:
// out_len 10 with out_written 10 qualifies, out_len 0 does not.
bool fwasync__run_due_drained(FwConn *conn)
{
    if (!conn->write_scheduled || conn->closing || conn->write_state != FWASYNC_SIDE_ACTIVE)
        return false;
    bool all_out = conn->out_len > 0 && conn->out_written == conn->out_len;
    if (!all_out && !conn->out_failed)
        return false;
    T_event_desched_e(conn->env, fwasync_mux_out_call, conn);
    conn->write_scheduled = false;
    fwasync_do_mux_out(conn->fd, conn, 0);
    return true;
}

// Input the transport (or a sub-connection's pipe) already holds, which the
// socket's readiness would never announce.
static bool fwasync_input_pending(FwConn *conn)
{
    if (conn->fd < 0)
        return conn->subconn_pipe && fwpipe_len(conn->subconn_pipe) > 0;
    ConnIO *io = conn->transport;
    return io && io->funcs && io->funcs->pending && io->funcs->pending(io->state) > 0;
}

bool fwasync__read_wanted(const FwConn *conn)
{
    // A resumed side counts as wanted, so its pending dispatch is kept.
    return conn->req_len > 0 && conn->read_state != FWASYNC_SIDE_SUSPENDED;
}

bool fwasync__write_wanted(const FwConn *conn)
{
    return conn->out_len > 0 && conn->write_state != FWASYNC_SIDE_SUSPENDED;
}

// Only a suspended side moves, to RESUMED. On an active or resumed side it logs and returns false
// with nothing changed.
bool fwasync__resume_side(FwConn *conn, fwasync_side_state *side, const char *who)
{
    if (*side != FWASYNC_SIDE_SUSPENDED) {
        fwasync_debug("%s: %d: not suspended", who, conn->fd);
        return false;
    }
    *side = FWASYNC_SIDE_RESUMED;
    return true;
}

static void fwasync_suspend_read_events(FwConn *conn)
{
    // The exception event follows the read event, so out-of-band input is not dispatched while
    // reading is held.
    T_event_suspend_socket_e(conn->env, conn->fd);
    if (conn->has_exception_event)
        T_event_suspend_exception_socket_e(conn->env, conn->fd);
    conn->read_suspended = true;
}

static void fwasync_resume_read_events(FwConn *conn)
{
    T_event_resume_socket_e(conn->env, conn->fd);
    if (conn->has_exception_event)
        T_event_resume_exception_socket_e(conn->env, conn->fd);
    conn->read_suspended = false;
}

void fwasync_set_events(FwConn *conn)
{
    if (!conn)
        return;
    if (conn->closing) {
        fwasync_debug("fwasync_set_events: connection %d already closed", conn->fd);
        return;
    }
    bool arm = false;
    // The input buffer is first grown to the requested length. If that fails, the read side is
    // treated as unwanted and its events are suspended, so no read lands in a buffer too small.
    bool want_read = fwasync__read_wanted(conn) &&
                     fwasync_connbuf_realloc(conn, &conn->inbuf, &conn->inbuf_size, conn->req_len) == 0;

    if (want_read) {
        // Socket readiness cannot announce input that a transport or pipe already holds, so a
        // dispatch is scheduled for it instead.
        if (fwasync_input_pending(conn)) {
            fwasync__sched_mux_in(conn);
        } else {
            if (conn->fd >= 0 && conn->read_suspended)
                fwasync_resume_read_events(conn);
            // Held bytes in line mode may hold a complete line, and a resumed
            // read must deliver what is held: their dispatch stays.
            bool keep = ((conn->mode & FWASYNC_LINE_MODE) && conn->in_len > 0) ||
                        conn->read_state == FWASYNC_SIDE_RESUMED;
            if (conn->read_scheduled && !keep) {
                T_event_desched_e(conn->env, fwasync_mux_in_call, conn);
                conn->read_scheduled = false;
            }
        }
        if (!(conn->mode & FWASYNC_READ_NO_TIMEOUT))
            arm = true;
    } else {
        if (conn->fd >= 0 && !conn->read_suspended)
            fwasync_suspend_read_events(conn);
        // Only a suspended side loses its scheduled call here; a call left with the side active
        // still runs.
        if (conn->read_state == FWASYNC_SIDE_SUSPENDED && conn->read_scheduled) {
            fwasync_topic("fwasync_set_events: descheduling call mux in (conn id=%d)", conn->fd);
            T_event_desched_e(conn->env, fwasync_mux_in_call, conn);
            conn->read_scheduled = false;
        }
    }

    if (fwasync__write_wanted(conn)) {
        if (conn->fd >= 0 && conn->dispatch_depth > 0) {
            // A handler of this connection runs from the loop: the write
            // side is brought in line when its dispatch hands back, so that
            // every send of the turn leaves in one write.
            conn->write_deferred = true;
        } else if (conn->fd >= 0) {
            conn->write_deferred = false;
            // When fwasync__write_at_once says so, the write runs from a scheduled call and the
            // writable event is suspended so that the two do not both dispatch. Otherwise the
            // writable event is resumed to wait for readiness.
            if (fwasync__write_at_once(conn)) {
                fwasync__sched_mux_out(conn);
                if (!conn->write_suspended) {
                    T_event_suspend_out_socket_e(conn->env, conn->fd);
                    conn->write_suspended = true;
                }
            } else if (conn->write_suspended) {
                T_event_resume_out_socket_e(conn->env, conn->fd);
                conn->write_suspended = false;
            }
        } else {
            // A sub-connection has no writable event, so its write always runs from a scheduled
            // call.
            fwasync__sched_mux_out(conn);
        }
        arm = true;
    } else if (conn->fd >= 0) {
        if (!conn->write_suspended) {
            T_event_suspend_out_socket_e(conn->env, conn->fd);
            conn->write_suspended = true;
        }
        // A drained call scheduled for bytes written at once, whose queue
        // the owner has dropped since, is not due any more.
        if (conn->write_scheduled && conn->out_len == 0 && conn->write_state == FWASYNC_SIDE_ACTIVE) {
            T_event_desched_e(conn->env, fwasync_mux_out_call, conn);
            conn->write_scheduled = false;
        }
    }

    if (!arm || conn->timeout == 0) {
        // Cancelled whatever the armed mark says: fwasync_set_timeout clears
        // the mark while an expiry of the old time-out may still be due.
        T_event_desched_e(conn->env, fwasync_mux_timeout, conn);
        conn->timeout_armed_at = 0.0;
        return;
    }
    // A long time-out is re-armed at most once a second however many
    // dispatches run.
    double now = fwasync_now_ms();
    // Time-outs up to 9999 ms are re-armed on every call. Example for a longer one: timeout 30000,
    // armed at 5000 ms, called at 5600 ms. 600 < 1000, so the old expiry stays at 35000 ms rather
    // than moving to 35600.
    if (conn->timeout_armed_at == 0.0 || now - conn->timeout_armed_at >= 1000.0 || conn->timeout <= 9999) {
        T_event_resched_e(conn->env, conn->timeout, fwasync_mux_timeout, conn);
        conn->timeout_armed_at = now;
    }
}

// Only stores the value and clears the mark. The time-out is armed or cancelled at the next
// fwasync_set_events, and 0 disables it.
void fwasync_set_timeout(FwConn *conn, int ms)
{
    if (!conn)
        return;
    conn->timeout = ms;
    conn->timeout_armed_at = 0.0;
}

void fwasync_mux_timeout(void *opaque)
{
    FwConn *conn = static_cast<FwConn *>(opaque);
    // The expiry has fired, so the mark is cleared and the next set_events re-arms at once.
    conn->timeout_armed_at = 0.0;
    fwasync_debug("fwasync_mux_timeout: %d: timed out after %d miliseconds", conn->fd, conn->timeout);
    fwasync_debug("fwasync_mux_timeout: %d: inbuf: %d/%d outbuf: %d/%d state: %p %d", conn->fd,
                  int(conn->in_len), int(conn->req_len), int(conn->out_written), int(conn->out_len),
                  reinterpret_cast<void *>(conn->handler), conn->value);
    if (!conn->timeout_handler) {
        fwasync_end_conn(conn);
        return;
    }
    fwasync_debug("fwasync_mux_timeout: %d: calling handler %p", conn->fd,
                  reinterpret_cast<void *>(conn->timeout_handler));
    int rc = fwasync__call_handler(conn, conn->timeout_handler, nullptr, 0);
    // The handler may have ended the connection itself. Its teardown is only scheduled, so conn is
    // still valid to test here.
    if (conn->closing)
        return;
    // Only a result of 1 keeps the connection; 0, -1 and any other value end it here.
    if (rc != 1) {
        fwasync_end_conn(conn);
        return;
    }
    fwasync_set_events(conn);
}

int fwasync_is_active(FwConn *conn)
{
    if (!conn)
        return 0;
    // Bit 1 means input is wanted and bit 2 that output is queued; 3 means both.
    int bits = 0;
    if (fwasync__read_wanted(conn))
        bits |= 1;
    if (fwasync__write_wanted(conn))
        bits |= 2;
    return bits;
}

void fwasync_pause_async(FwConn *conn)
{
    if (!conn || conn->closing)
        return;
    conn->paused = 1;
    if (conn->fd < 0)
        return;
    // The read event is deleted, not suspended, so fwasync_resume_async must set it again. The
    // write and exception events are only suspended.
    T_event_del_socket_e(conn->env, conn->fd);
    T_event_suspend_out_socket_e(conn->env, conn->fd);
    if (conn->has_exception_event)
        T_event_suspend_exception_socket_e(conn->env, conn->fd);
}

int fwasync_resume_async(FwConn *conn)
{
    if (!conn)
        return -1;
    // A closed connection is not an error here: 0, with nothing done.
    if (conn->closing) {
        fwasync_debug("fwasync_resume_async: connection %d already closed", conn->fd);
        return 0;
    }
    // The read event is set again, then the recorded suspend flags are applied, so a side
    // suspended before the pause stays suspended.
    if (conn->fd >= 0) {
        T_event_del_socket_e(conn->env, conn->fd);
        T_event_set_socket_e(conn->env, conn->fd, fwasync__mux_in_event, conn);
        if (conn->read_suspended)
            T_event_suspend_socket_e(conn->env, conn->fd);
        if (!conn->write_suspended)
            T_event_resume_out_socket_e(conn->env, conn->fd);
        if (conn->has_exception_event && !conn->read_suspended)
            T_event_resume_exception_socket_e(conn->env, conn->fd);
    }
    // RESUMED makes the next read dispatch deliver what is already held without a system call
    // first. A buffer of at least 1 byte is ensured for that dispatch.
    conn->read_state = FWASYNC_SIDE_RESUMED;
    conn->paused = 0;
    if (conn->inbuf_size == 0 && fwasync_connbuf_realloc(conn, &conn->inbuf, &conn->inbuf_size, 1) < 0) {
        fwasync_debug("fwasync_resume_async: fwasync_connbuf_realloc() failed");
        return -1;
    }
    fwasync__sched_mux_in(conn);
    fwasync_set_events(conn);
    return 0;
}

int fwasync_reset_conn(FwConn *conn)
{
    fwasync_topic("fwasync_reset_conn: started");
    if (!conn) {
        fwasync_topic("fwasync_reset_conn: recieved NULL conn");
        return -1;
    }
    if (conn->closing) {
        fwasync_topic("fwasync_reset_conn: connection %d is closed", conn->fd);
        return -1;
    }
    // Unlike fwasync_end_conn, nothing is freed. The connection leaves its environment's events
    // and calls, and sides with work pending are suspended, so that fwasync_set_conn's resume
    // calls turn them RESUMED.
    fwasync_cancel_calls(conn);
    fwasync_delete_events(conn);
    conn->detached = true;
    if (conn->req_len > 0)
        conn->read_state = FWASYNC_SIDE_SUSPENDED;
    if (conn->out_len > 0)
        conn->write_state = FWASYNC_SIDE_SUSPENDED;
    return 0;
}

int fwasync_set_conn(FwConn *conn, fwd_env *env)
{
    fwasync_topic("fwasync_set_conn: started");
    if (!conn || !env) {
        fwasync_topic("fwasync_set_conn: NULL arg, conn=%p, env= %p", static_cast<void *>(conn),
                      static_cast<void *>(env));
        return -1;
    }
    // The new environment must be stored before events are registered on it. The resumed sides and
    // set_events then restart pending input and output.
    conn->env = env;
    conn->detached = false;
    if (conn->fd >= 0)
        fwasync_register_events(conn);
    fwasync_conn_resume_read(conn);
    fwasync_conn_resume_write(conn);
    fwasync_set_events(conn);
    return 0;
}

void fwasync_end_conn(FwConn *conn)
{
    if (!conn)
        return;
    if (conn->closing) {
        fwasync_debug("fwasync_end_conn: connection %d already closed", conn->fd);
        return;
    }
    fwasync_topic("fwasync_end_conn: scheduling the end of connection %d", conn->fd);
    // The flag makes further scheduling and set_events calls do nothing; the teardown itself runs
    // later from the loop.
    conn->closing = 1;
    fwasync_cancel_calls(conn);
    fwasync_delete_events(conn);
    T_event_sched_e(conn->env, 0, fwasync_do_end_conn, conn);
}

static void fwasync_release_opaque(FwConn *conn)
{
    // The fields are cleared before free_fn runs, so a free function that reaches the connection
    // finds no opaque left to free twice.
    void *opaque = conn->opaque;
    FwOpaqueFree free_fn = conn->opaque_free;
    conn->opaque = nullptr;
    conn->opaque_free = nullptr;
    if (opaque && free_fn)
        free_fn(opaque);
}

// Runs from the loop, never inside a handler of this connection, so nothing
// is freed under a caller that still uses it.
void fwasync_do_end_conn(void *opaque)
{
    FwConn *conn = static_cast<FwConn *>(opaque);
    fwasync_topic("fwasync_do_end_conn: closing connection %d (conn=%p)", conn->fd, opaque);
    // The end callback runs first, while the opaque, buffers and descriptor still exist.
    if (conn->end_cb)
        conn->end_cb(conn);
    if (conn->opaque && conn->opaque_free)
        fwasync_debug("fwasync_do_end_conn: %d: calling %p to free opaque %p", conn->fd,
                      reinterpret_cast<void *>(conn->opaque_free), conn->opaque);
    fwasync_release_opaque(conn);
    if (conn->fd >= 0) {
        // A transport's close replaces SkClose. The transport itself is released only later, by
        // fwasync_free_transport.
        ConnIO *io = conn->transport;
        if (io && io->funcs && io->funcs->close)
            io->funcs->close(io->state);
        else if (SkClose(conn->fd) < 0)
            fwasync_debug("fwasync_close: close(%d): %s", conn->fd, strerror(errno));
    }
    free(conn->inbuf);
    free(conn->outbuf);
    conn->inbuf = conn->outbuf = nullptr;
    conn->inbuf_size = conn->outbuf_size = 0;
    // Set before the level callbacks run, so they can tell that the connection is ending.
    conn->ending = 1;
    // Each level is unlinked before its callback runs, so a callback that
    // returns from a level only ever pops the ones still below. The walk
    // follows its own links: a level popped meanwhile is not freed by the
    // pop, and still gets its end callback and opaque release here.
    for (FwConnLevel *level = conn->stack, *next; level; level = next) {
        next = level->next;
        conn->stack = next;
        conn->value = level->value;
        conn->opaque = level->opaque;
        // opaque_free is cleared so that nothing acting on the connection's opaque frees the
        // level's one. The level's own free function runs after its end callback.
        conn->opaque_free = nullptr;
        if (level->end_cb)
            level->end_cb(conn);
        if (level->opaque && level->opaque_free)
            level->opaque_free(level->opaque);
        conn->opaque = nullptr;
        free(level);
    }
    conn->stack = nullptr;
    // Releases whatever opaque a level callback installed on the connection during the walk.
    fwasync_release_opaque(conn);
    fwasync_topic("fwasync_do_end_conn: end closing connection %p %d", opaque, conn->fd);
    free(conn->ssl_err_msg);
    fwasync_free_transport(conn);
    free(conn->addrs);
    free(conn);
}

int fwasync_conn_set_mode(FwConn *conn, uint32_t bits)
{
    if (!conn)
        return -1;
    // The bits take effect where the mode is next read, such as the next fwasync_set_events or
    // dispatch.
    conn->mode |= bits;
    return 0;
}

int fwasync_conn_unset_mode(FwConn *conn, uint32_t bits)
{
    if (!conn)
        return -1;
    conn->mode &= ~bits;
    return 0;
}

int fwasync_conn_set_maxbuf(FwConn *conn, uint32_t bytes)
{
    if (!conn)
        return -1;
    // Per connection; it starts at the process-wide value taken at creation.
    conn->maxbuf = bytes;
    return 0;
}

int fwasync_conn_get_maxbuf(FwConn *conn, uint32_t *bytes)
{
    if (!conn || !bytes)
        return -1;
    *bytes = conn->maxbuf;
    return 0;
}

// Falls back to the default for empty, non-numeric, partly numeric, negative or overflowing text,
// and for values below the default. Values above UINT32_MAX are capped. Example: "12abc" gives the
// default, "5000000000" gives 4294967295.
uint32_t fwasync__parse_maxbuf(const char *text)
{
    if (!text || !*text)
        return FWASYNC_DEFAULT_MAXBUF;
    errno = 0;
    char *end = nullptr;
    long long v = strtoll(text, &end, 10);
    if (errno || end == text || *end != '\0' || v < 0)
        return FWASYNC_DEFAULT_MAXBUF;
    if (v < FWASYNC_DEFAULT_MAXBUF)
        return FWASYNC_DEFAULT_MAXBUF;
    if (v > UINT32_MAX)
        return UINT32_MAX;
    return uint32_t(v);
}

uint32_t fwasync_get_maxbuf()
{
    // 0 means not read yet. The environment variable is parsed on the first call, and the parse
    // never gives less than the default.
    static uint32_t cached;
    if (cached == 0) {
        cached = fwasync__parse_maxbuf(getenv("FWASYNC_MAXBUF"));
        fwasync_debug("fwasync_get_maxbuf: maxbuf=%d", int(cached));
    }
    return cached;
}

void fwasync_set_opaque(FwConn *conn, void *opaque, FwOpaqueFree free_fn)
{
    if (!conn)
        return;
    // The old opaque is freed with its old function unless the same pointer is set again; then
    // only the free function is replaced. Example: set(p, f) then set(p, g) frees nothing and
    // keeps g.
    if (conn->opaque && conn->opaque_free && conn->opaque != opaque) {
        fwasync_debug("fwasync_set_opaque: %d: purging opaque %p", conn->fd, conn->opaque);
        conn->opaque_free(conn->opaque);
    }
    conn->opaque = opaque;
    conn->opaque_free = free_fn;
}

void fwasync_set_ctx_id(FwConn *conn, int ctx_id)
{
    if (conn)
        conn->ctx_id = ctx_id;
}

int fwasync_get_ctx_id(FwConn *conn)
{
    // -1 for a null connection, since a stored id may be any int.
    return conn ? conn->ctx_id : -1;
}
