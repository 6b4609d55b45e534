// Asynchronous buffered connections: one connected non-blocking descriptor in
// an event loop, turned into a message channel. The owner asks for exactly N
// input bytes (or for lines) and queues output; the connection calls the
// owner's current handler when the input is complete and when the output has
// drained. Handlers stack, so a sub-protocol can borrow the connection and
// hand it back, and an optional transport sits between the connection and the
// descriptor.
#pragma once

#include <cstdint>

#include "runtime/loop/events.h"
#include "runtime/net/sockets.h"
#include "runtime/net/xaddr.h"

struct FwConn;
struct fwpipe;
struct FwPeer;
struct SicConnStatus;

// Called with the requested input, with (null, 0) when the output has drained
// or the time-out expired, and by the connect calls with (null or connection,
// opaque, 0). Result: 0 the handler closed the connection, -1 error (the
// connection is ended), anything else go on.
typedef int (*FwConnHandler)(FwConn *conn, void *data, int len);
typedef void (*FwConnEndCallback)(FwConn *conn);
typedef void (*FwOpaqueFree)(void *opaque);

enum fwasync_conn_mode : uint32_t {
    FWASYNC_PARTIAL = 0x1,         // deliver input as it arrives
    FWASYNC_ONE_CALL = 0x2,        // one handler call per event
    FWASYNC_READ_NO_TIMEOUT = 0x4, // a pending read does not arm the time-out
    FWASYNC_LINE_MODE = 0x8,
    FWASYNC_KEEP = 0x10, // keep the request and the held bytes after delivery
    FWASYNC_CRLF = 0x20, // in line mode CR LF is one terminator
};

enum fwasync_close_reason : uint8_t {
    FWASYNC_CLOSE_NONE = 0,
    FWASYNC_CLOSE_PEER = 1,
    FWASYNC_CLOSE_READ = 4,
    FWASYNC_CLOSE_WRITE = 8,
};

// State of each side (input, output) of a connection, set by the owner's
// suspend and resume calls.
enum fwasync_side_state : int {
    FWASYNC_SIDE_ACTIVE = 0,    // reads or writes at the loop's readiness reports
    FWASYNC_SIDE_SUSPENDED = 1, // held by the owner: no event, no dispatch
    // Just resumed: the next dispatch skips the system call and goes on with
    // what is already held, then the side is active again.
    FWASYNC_SIDE_RESUMED = 2,
};

// Result of a transport read or write that must be retried at a later readiness.
constexpr int FWASYNC_TRANSPORT_RETRY = -6;

// A transport's function table; a null slot means the plain behaviour.
struct IOFuncs {
    int (*read)(void *state, void *buf, int len);
    int (*write)(void *state, const void *buf, int len);
    int (*process_outbuf)(void *state, void *bytes, int len);
    int (*close)(void *state);
    int (*pending)(void *state);
};

// An installed transport.
struct ConnIO {
    IOFuncs *funcs;
    FwOpaqueFree free_fn;
    void *state;
};

// One saved level of the handler stack.
struct FwConnLevel {
    FwConnHandler handler;
    FwConnEndCallback end_cb;
    int value;
    FwOpaqueFree opaque_free;
    void *opaque;
    FwConnLevel *next;
};

// The local and the peer socket address as the system returned them.
struct FwConnAddrs {
    unsigned char local[28];
    unsigned char peer[28];
};

struct FwConn {
    int closing;
    int fd; // negative: a sub-connection fed through its pipe
    fwd_env *env;
    FwConnHandler handler;
    int value;
    FwConnHandler oob_handler;
    FwConnHandler timeout_handler;
    double timeout_armed_at; // ms; 0.0 = not armed
    int timeout;             // ms; 0 = none
    FwConnEndCallback end_cb;
    bool read_suspended;
    bool write_suspended;
    bool read_scheduled;
    bool write_scheduled;

    char *inbuf;
    uint32_t inbuf_size;
    uint32_t req_len;
    uint32_t in_len;
    fwasync_side_state read_state;

    char *outbuf;
    uint32_t outbuf_size;
    uint32_t out_len;
    uint32_t out_written;
    fwasync_side_state write_state;

    uint32_t mode;
    inx_addr_hvt local_addr;
    uint16_t local_port;
    inx_addr_hvt peer_addr;
    uint16_t peer_port;
    void *opaque;
    FwOpaqueFree opaque_free;
    FwConnLevel *stack;
    int has_exception_event;
    int paused;
    char *ssl_err_msg;
    fwpipe *subconn_pipe;
    uint8_t close_reason;
    ConnIO *transport;
    int ctx_id;
    FwConnAddrs *addrs;
    uint32_t maxbuf;
    int ending;
    int connecting; // a connect is pending: the writable event waits for it
    bool detached;  // taken off its environment by fwasync_reset_conn
    // A write made when the events were brought in line failed; the next
    // write dispatch reports it as its own write's result.
    bool out_failed;
    int out_failed_rc;
    int out_failed_errno;
    // Handlers of this connection running from the loop. While one runs,
    // bringing the events in line leaves the write to the dispatch's last
    // step, so that what one turn queued leaves in one write.
    int dispatch_depth;
    bool write_deferred; // such a write was left to the dispatch

    // Kept for the secure channel, which alone reads and writes them.
    int ssl_err_code;
    uint32_t sic_version;
    const char *sic_method;
    FwPeer *sic_peer;
    uint16_t sic_service;
    SicConnStatus *sic_status;
};

// Creating and attaching.
FwConn *fwasync_new_conn_e(fwd_env *env, int fd);
FwConn *fwasync_new_conn(int fd);
FwConn *fwasync_new_pipe_e(fwd_env *env, int fd);
FwConn *fwasync_new_pipe(int fd);
int fwasync_set_conn(FwConn *conn, fwd_env *env);
int fwasync_reset_conn(FwConn *conn);
void fwasync_end_conn(FwConn *conn);

// Handler stack.
int fwasync_handler_call(FwConn *conn, FwConnHandler handler, int value);
int fwasync_handler_return(FwConn *conn);

// Input.
int fwasync_conn_get(FwConn *conn, uint32_t len);
int fwasync_get_large_buf(FwConn *conn, void *buf, int len, int value);
int fwasync_conn_get_read_buf(FwConn *conn, char **buf, uint32_t *len);
int fwasync_conn_reset_read_bytes(FwConn *conn, uint32_t n);
int fwasync_conn_reset_read(FwConn *conn);
void fwasync_conn_suspend_read(FwConn *conn);
void fwasync_conn_resume_read(FwConn *conn);
int fwasync_conn_done_read(FwConn *conn);
// Calls the read handler at once with the bytes the connection holds, as a
// dispatch would, without reading and whether reading is suspended or not:
// for a handler in keep mode, which takes out what it used. 0, also when
// nothing is held; -1 while a dispatch of the connection runs, when it is
// not in keep mode, or when the handler ended it.
int fwasync_conn_deliver_held(FwConn *conn);

// Output.
int fwasync_conn_send(FwConn *conn, const void *bytes, int len);
int fwasync_conn_pre_send_check(FwConn *conn, int len);
int fwasync_conn_send_int(FwConn *conn, uint32_t value);
int fwasync_conn_send_buf(FwConn *conn, const void *bytes, int len);
int fwasync_conn_send_str(FwConn *conn, const char *text);
int fwasync_send_large_buf(FwConn *conn, const void *bytes, int len, int value);
void fwasync_conn_suspend_write(FwConn *conn);
void fwasync_conn_resume_write(FwConn *conn);
// Lets a held queue (its write side suspended by fwasync_conn_suspend_write)
// leave now, as one write: outside a handler it is written at once, inside
// one when the dispatch hands back. On an ending connection what the socket
// takes is written before it closes, since nothing is written later. A side
// that is not suspended is left as it is.
void fwasync_release_writes(FwConn *conn);
int fwasync_conn_done_write(FwConn *conn);
void fwasync_flush(FwConn *conn);
int fwasync_mux_out(int fd, void *conn);

// Events, time-out, pausing.
void fwasync_set_events(FwConn *conn);
void fwasync_set_timeout(FwConn *conn, int ms);
int fwasync_is_active(FwConn *conn);
void fwasync_pause_async(FwConn *conn);
int fwasync_resume_async(FwConn *conn);

// Settings.
int fwasync_conn_set_mode(FwConn *conn, uint32_t bits);
int fwasync_conn_unset_mode(FwConn *conn, uint32_t bits);
int fwasync_conn_set_maxbuf(FwConn *conn, uint32_t bytes);
int fwasync_conn_get_maxbuf(FwConn *conn, uint32_t *bytes);
uint32_t fwasync_get_maxbuf();
void fwasync_set_opaque(FwConn *conn, void *opaque, FwOpaqueFree free_fn);
void fwasync_set_ctx_id(FwConn *conn, int ctx_id);
int fwasync_get_ctx_id(FwConn *conn);

// Transports.
IOFuncs *CreateIOFuncs(int (*read)(void *, void *, int), int (*write)(void *, const void *, int),
                       int (*process_outbuf)(void *, void *, int), int (*close)(void *),
                       int (*pending)(void *));
void DestroyIOFuncs(IOFuncs *funcs);
ConnIO *CreateConnIO(IOFuncs *funcs, FwOpaqueFree free_fn, void *state);
void DestroyConnIO(ConnIO *io);
void SetConnIOonConn(FwConn *conn, ConnIO *io);
ConnIO *GetConnIOonConn(FwConn *conn);
int fwasync_set_transport(FwConn *conn, IOFuncs *funcs, void *state, FwOpaqueFree free_fn);
void *fwasync_get_transport_opaque(FwConn *conn);
void fwasync_free_transport(FwConn *conn);
int fwasync_set_ssl_err_msg(FwConn *conn, const char *text);
int fwasync_conn_read_pending(FwConn *conn);

// Stacked transports. A layer's state record starts with a pointer that
// fwasync_push_transport fills with the layer's chain link.
int fwasync_push_transport(FwConn *conn, const IOFuncs *funcs, void *state, FwOpaqueFree layer_free);
int fwasync_pop_transport(void *state);
int ConnIO_chain_read_prev(void *state, void *buf, int len);
int ConnIO_chain_write_prev(void *state, const void *buf, int len);
int ConnIO_chain_process_outbuf_prev(void *state, void *bytes, int len);
int ConnIO_chain_close_prev(void *state);
int ConnIO_chain_pending_prev(void *state);
