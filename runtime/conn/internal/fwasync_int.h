// Internal surface shared by the connection sources: the dispatches, the
// scheduled-call entry points that teardown must cancel, buffer growth and the
// log lines of the "fwasync" topic.
#pragma once

#include <cstdint>

#include "base/debug/debug_gate.h"
#include "runtime/conn/fwasync.h"
#include "runtime/conn/fwasync_connect.h"

// Most bytes one write takes per readiness, so one busy connection cannot
// hold the loop for long.
constexpr uint32_t FWASYNC_WRITE_CHUNK = 36864;
// Most bytes one read dispatch takes before it hands back to the loop.
constexpr uint32_t FWASYNC_READ_BURST = 36864;
// Piece size of large-buffer transfers: the buffers never need the whole
// transfer at once.
constexpr uint32_t FWASYNC_LARGE_PIECE = 2097152;
constexpr uint32_t FWASYNC_DEFAULT_MAXBUF = 0x400000;
// Rounds of one dispatch before a handler that neither reads, writes nor
// pauses is taken as a runaway.
constexpr int FWASYNC_MAX_ROUNDS = 101;

// Log lines: debug lines behind the debug gate, topic lines under "fwasync"
// at frequency 5 behind the topic gate, error lines behind the error gate.
#define fwasync_debug(...) TD_DEBUG_LINE(0, __VA_ARGS__)
#define fwasync_topic(...) TD_TOPIC_LINE("fwasync", TD_FREQ_ALL, 0, __VA_ARGS__)
#define fwasync_error(...) TD_ERROR_LINE(0, __VA_ARGS__)

// Creates the record, registers its events and suspends them (connect, accept
// and pipe paths differ only in these flags).
enum : int {
    FWASYNC_NEW_READ_ADDRS = 0x1,
    FWASYNC_NEW_EXCEPTION = 0x2,
};
FwConn *fwasync_do_new_conn(fwd_env *env, int fd, int flags);

int fwasync_do_mux_in(int fd, FwConn *conn, int oob);
int fwasync_do_mux_out(int fd, FwConn *conn, int flush);
void fwasync__sched_mux_in(FwConn *conn);
void fwasync__sched_mux_out(FwConn *conn);

// Event and scheduled-call entry points (the loop calls them by address).
int fwasync__mux_in_event(int fd, void *conn);
int fwasync__mux_exp_event(int fd, void *conn);
void fwasync_mux_timeout(void *conn);
void fwasync_do_end_conn(void *conn);
void fwasync__connected_call(void *conn);
void fwasync_connect_timeout(void *conn);

// Grows *buf to need + 1024 bytes when it holds fewer than need; refuses a
// need above the connection's limit. 0 or -1.
int fwasync_connbuf_realloc(FwConn *conn, char **buf, uint32_t *size, uint64_t need);
// A side is wanted when it has work (a requested length, queued bytes) and
// the owner has not suspended it.
bool fwasync__read_wanted(const FwConn *conn);
bool fwasync__write_wanted(const FwConn *conn);
// Called by fwasync_set_events for a socket that wants to write. A fresh
// queue on a socket not known to be full is written at once, so the bytes
// leave in this turn of the loop. True when what remains (the drained call,
// or the report of a failed write) is left to a scheduled write dispatch;
// false when the writable event must wait for the socket.
bool fwasync__write_at_once(FwConn *conn);
// Calls one of the connection's handlers from the loop (a dispatch, the
// connected or the time-out call). Sends made while it runs are only queued
// and the caller's last step writes them together. A handler that queued
// bytes and then ended its connection still has them written as far as the
// socket takes them at once, as its sends would have done.
int fwasync__call_handler(FwConn *conn, FwConnHandler handler, void *data, int len);
// Runs now the write dispatch scheduled for a queue that was written at once
// (its drained call) or whose write failed (its report); true when it ran.
// The read dispatch calls it first, so that a handler never gets the peer's
// answer before the drained call of the message it answers.
bool fwasync__run_due_drained(FwConn *conn);
// Moves a suspended side to resumed; a side that is not suspended stays as
// it is, with a debug line under the caller's name, and gives false.
bool fwasync__resume_side(FwConn *conn, fwasync_side_state *side, const char *who);
// True when the dispatch must stop and hand back to the loop.
bool fwasync__should_stop(FwConn *conn);
// Steps shared by the read and the write dispatch; who names the dispatch in
// the log lines.
// After a handler call: true when the result ends the dispatch (the handler
// failed or closed the connection, or it is closing), with the dispatch's
// result in *result; the connection is ended where the handler asked for it.
bool fwasync__handler_ended(FwConn *conn, int rc, const char *who, int *result);
// True, with the connection ended, when the handler has run the most rounds
// one dispatch allows.
bool fwasync__runaway(FwConn *conn, int round, const char *who);
// The last step of a dispatch that hands back to the loop: the request is
// checked against the limit, then the events are brought in line. 0, or -1
// when the connection was ended.
int fwasync__finish_dispatch(FwConn *conn, const char *who);

// Connect steps shared by the address, dual-stack and name forms.
void fwasync__close_fd(int fd);
// Closes fd when it is a descriptor and tells the handler of the failure; -1.
int fwasync__socket_failed(int fd, FwConnHandler handler, void *opaque);
// The steps after connect(2): the record, the handler and the wait for the
// outcome. The socket belongs to this step: on failure it is closed and the
// handler told.
FwConn *fwasync__start_connect(fwd_env *env, int fd, int rc, const char *fn, const char *dst_text,
                               FwConnHandler handler, void *opaque, int timeout);

// Fills the connection's addresses, taking the peer's from peer_sa (as the
// connect check read it) and asking the system for the local one only.
int fwasync__conn_params_known_peer(FwConn *conn, const void *peer_sa);

// Parses an FWASYNC_MAXBUF value; negative and malformed values give the default.
uint32_t fwasync__parse_maxbuf(const char *text);
