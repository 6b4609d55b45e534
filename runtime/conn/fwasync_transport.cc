// Transports under a connection: one installed table of read, write,
// output-processing, close and pending functions, and layers pushed above it
// whose empty slots pass to the transport below.
#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/conn/internal/fwasync_int.h"

// A copy of value in memory of its own, which the caller releases with
// free; null, with a debug line under the caller's name, when there is none.
template <typename T> static T *fwasync_heap_copy(const T &value, const char *who)
{
    T *copy = static_cast<T *>(calloc(1, sizeof(T)));
    if (!copy) {
        fwasync_debug("%s: could not allocate mem.", who);
        return nullptr;
    }
    *copy = value;
    return copy;
}

IOFuncs *CreateIOFuncs(int (*read)(void *, void *, int), int (*write)(void *, const void *, int),
                       int (*process_outbuf)(void *, void *, int), int (*close)(void *),
                       int (*pending)(void *))
{
    return fwasync_heap_copy(IOFuncs{read, write, process_outbuf, close, pending}, "CreateIOFuncs");
}

void DestroyIOFuncs(IOFuncs *funcs)
{
    free(funcs);
}

ConnIO *CreateConnIO(IOFuncs *funcs, FwOpaqueFree free_fn, void *state)
{
    return fwasync_heap_copy(ConnIO{funcs, free_fn, state}, "CreateConnnIO");
}

void DestroyConnIO(ConnIO *io)
{
    free(io);
}

void SetConnIOonConn(FwConn *conn, ConnIO *io)
{
    if (conn)
        conn->transport = io;
}

ConnIO *GetConnIOonConn(FwConn *conn)
{
    return conn ? conn->transport : nullptr;
}

int fwasync_set_transport(FwConn *conn, IOFuncs *funcs, void *state, FwOpaqueFree free_fn)
{
    if (!conn)
        return -1;
    ConnIO *io = CreateConnIO(funcs, free_fn, state);
    if (!io) {
        fwasync_debug("fwasync_set_transport: could not allocate memory.");
        return -1;
    }
    // The transport being replaced is released, unless the new one keeps its
    // state (a layer that only swaps its table).
    ConnIO *old = conn->transport;
    if (old && old->state == state) {
        conn->transport = nullptr;
        DestroyConnIO(old);
    } else {
        fwasync_free_transport(conn);
    }
    conn->transport = io;
    return 0;
}

void *fwasync_get_transport_opaque(FwConn *conn)
{
    // An ending connection has closed its transport, and a transport's close
    // may free its state (TLS that the peer already ended is destroyed at
    // once): the end callbacks that run afterwards see none.
    return (conn && conn->transport && !conn->ending) ? conn->transport->state : nullptr;
}

int fwasync_set_ssl_err_msg(FwConn *conn, const char *text)
{
    if (!conn)
        return -1;
    char *copy = text ? strdup(text) : nullptr;
    if (text && !copy)
        return -1;
    free(conn->ssl_err_msg);
    conn->ssl_err_msg = copy;
    return 0;
}

int fwasync_conn_read_pending(FwConn *conn)
{
    if (!conn)
        return -1;
    if (conn->fd < 0) {
        fwasync_error("%s: Not supported for subconns!", "fwasync_conn_read_pending");
        return -1;
    }
    // poll rather than select: a descriptor above the select set size would
    // overrun it.
    pollfd pfd{conn->fd, POLLIN, 0};
    int rc = poll(&pfd, 1, 0);
    if (rc < 0) {
        fwasync_debug("fwasync_conn_read_pending: %d: select: %s", conn->fd, strerror(errno));
        return -1;
    }
    return rc > 0 && (pfd.revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0;
}

// The chain link of a pushed layer; the layer's state record holds a pointer
// to it in its first field.
struct FwChainLink {
    ConnIO *prev;
    FwConn *conn;
    FwOpaqueFree layer_free;
    ConnIO *self;
};

static FwChainLink *fwasync_link_of(void *state)
{
    return *static_cast<FwChainLink **>(state);
}

static void fwasync_release_layer(void *state);

// Releases one transport record: a pushed layer through its release step
// (which frees its own record), any other through its free function.
static void fwasync_release_io(ConnIO *io)
{
    if (io->free_fn == fwasync_release_layer) {
        fwasync_release_layer(io->state);
        return;
    }
    if (io->free_fn && io->state)
        io->free_fn(io->state);
    DestroyConnIO(io);
}

void fwasync_free_transport(FwConn *conn)
{
    if (!conn || !conn->transport)
        return;
    ConnIO *io = conn->transport;
    conn->transport = nullptr;
    fwasync_release_io(io);
}

// Frees a pushed layer's link and runs the layer's free function; the
// layer's own table and record are left to the caller. The link is copied
// first, as the free function frees the record that points to it.
static FwChainLink fwasync_unlink_layer(void *state)
{
    FwChainLink *link = fwasync_link_of(state);
    FwChainLink taken = *link;
    free(link);
    if (taken.layer_free)
        taken.layer_free(state);
    return taken;
}

// The release step of a pushed layer: the layer and everything below it.
static void fwasync_release_layer(void *state)
{
    FwChainLink link = fwasync_unlink_layer(state);
    if (link.prev)
        fwasync_release_io(link.prev);
    if (link.conn->transport == link.self)
        link.conn->transport = nullptr;
    DestroyIOFuncs(link.self->funcs);
    DestroyConnIO(link.self);
}

int ConnIO_chain_read_prev(void *state, void *buf, int len)
{
    FwChainLink *link = fwasync_link_of(state);
    ConnIO *lower = link->prev;
    if (lower && lower->funcs && lower->funcs->read)
        return lower->funcs->read(lower->state, buf, len);
    return int(SkRead(link->conn->fd, buf, size_t(len)));
}

int ConnIO_chain_write_prev(void *state, const void *buf, int len)
{
    FwChainLink *link = fwasync_link_of(state);
    ConnIO *lower = link->prev;
    if (lower && lower->funcs && lower->funcs->write)
        return lower->funcs->write(lower->state, buf, len);
    return int(SkWrite(link->conn->fd, buf, size_t(len)));
}

int ConnIO_chain_process_outbuf_prev(void *state, void *bytes, int len)
{
    FwChainLink *link = fwasync_link_of(state);
    ConnIO *lower = link->prev;
    if (lower && lower->funcs && lower->funcs->process_outbuf)
        return lower->funcs->process_outbuf(lower->state, bytes, len);
    return 0;
}

int ConnIO_chain_close_prev(void *state)
{
    FwChainLink *link = fwasync_link_of(state);
    ConnIO *lower = link->prev;
    if (lower && lower->funcs && lower->funcs->close)
        return lower->funcs->close(lower->state);
    return SkClose(link->conn->fd);
}

int ConnIO_chain_pending_prev(void *state)
{
    FwChainLink *link = fwasync_link_of(state);
    ConnIO *lower = link->prev;
    if (lower && lower->funcs && lower->funcs->pending)
        return lower->funcs->pending(lower->state);
    return fwasync_conn_read_pending(link->conn) > 0 ? 1 : 0;
}

int fwasync_push_transport(FwConn *conn, const IOFuncs *funcs, void *state, FwOpaqueFree layer_free)
{
    if (!conn || !funcs || !state)
        return -1;
    IOFuncs *table =
        CreateIOFuncs(funcs->read ? funcs->read : ConnIO_chain_read_prev,
                      funcs->write ? funcs->write : ConnIO_chain_write_prev,
                      funcs->process_outbuf ? funcs->process_outbuf : ConnIO_chain_process_outbuf_prev,
                      funcs->close ? funcs->close : ConnIO_chain_close_prev,
                      funcs->pending ? funcs->pending : ConnIO_chain_pending_prev);
    if (!table)
        return -1;
    FwChainLink *link = static_cast<FwChainLink *>(calloc(1, sizeof(FwChainLink)));
    ConnIO *io = link ? CreateConnIO(table, fwasync_release_layer, state) : nullptr;
    if (!io) {
        free(link);
        DestroyIOFuncs(table);
        return -1;
    }
    *link = FwChainLink{conn->transport, conn, layer_free, io};
    *static_cast<FwChainLink **>(state) = link;
    conn->transport = io;
    return 0;
}

int fwasync_pop_transport(void *state)
{
    if (!state)
        return -1;
    FwChainLink *pushed = fwasync_link_of(state);
    if (!pushed || !pushed->conn)
        return -1;
    FwChainLink link = fwasync_unlink_layer(state);
    DestroyIOFuncs(link.self->funcs);
    DestroyConnIO(link.self);
    link.conn->transport = link.prev;
    return 0;
}
