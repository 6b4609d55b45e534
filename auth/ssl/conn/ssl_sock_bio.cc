// The socket channel under TLS. The TLS library's own socket channel writes
// with write(), which raises SIGPIPE when the peer has reset the
// connection; this one sends with MSG_NOSIGNAL so that a reset is an error
// of that connection only.
//
// The channel can also hold what TLS writes and send it later in one write
// with what follows. A negotiation step's records leave together, and the
// flight that ends a client's handshake (in a resumed session its change of
// cipher and Finished) waits for the application's first write of the same
// loop turn: sent alone, that write would follow a small unacknowledged one
// and wait for the peer's delayed acknowledgement, since the peer has
// nothing to answer the flight with. Held bytes always leave before any
// other, and at the latest when the loop turn ends.
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "auth/ssl/conn/internal/ssl_conn_internal.h"
#include "auth/ssl/ctx/internal/hvxssl_internal.h"
#include "crypto/util/ossl_owner.h"
#include "runtime/loop/events.h"

namespace {

// A release that could not send everything (the socket was full) tries
// again after this many ms.
constexpr int kReleaseRetryMs = 5;

struct SockState {
    int fd = -1;
    bool eof = false;
    // What TLS wrote is kept in held instead of sent.
    bool holding = false;
    // Bytes TLS handed over that have not left yet; they precede any other.
    std::vector<unsigned char> held;
    // The loop whose scheduled call sends held bytes kept past a step.
    fwd_env *env = nullptr;
    bool release_scheduled = false;
    // Passes of the loop the release call still lets go by first.
    int passes_left = 0;
};

SockState *state_of(BIO *b)
{
    return static_cast<SockState *>(BIO_get_data(b));
}

bool should_retry(int n)
{
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
}

int sock_new(BIO *b)
{
    auto *s = new (std::nothrow) SockState;
    if (!s)
        return 0;
    BIO_set_data(b, s);
    BIO_set_init(b, 1);
    return 1;
}

int sock_read(BIO *b, char *out, int size)
{
    SockState *s = state_of(b);
    if (!s || !out || size < 1)
        return -1;
    BIO_clear_retry_flags(b);
    int n = static_cast<int>(recv(s->fd, out, static_cast<size_t>(size), 0));
    if (n == 0)
        s->eof = true;
    else if (should_retry(n))
        BIO_set_retry_read(b);
    return n;
}

// Sends the held bytes and then size bytes of in, in one write. The
// number of bytes sent, or -1 with errno.
ssize_t send_after_held(SockState *s, const char *in, int size)
{
    iovec parts[2] = {{s->held.data(), s->held.size()}, {const_cast<char *>(in), static_cast<size_t>(size)}};
    msghdr msg{};
    msg.msg_iov = parts;
    msg.msg_iovlen = size > 0 ? 2 : 1;
    return sendmsg(s->fd, &msg, MSG_NOSIGNAL);
}

// Sends what is held, in one write; true when nothing is left held.
bool send_held(SockState *s)
{
    if (s->held.empty())
        return true;
    ssize_t n = send_after_held(s, nullptr, 0);
    if (n > 0) {
        s->held.erase(s->held.begin(), s->held.begin() + n);
        if (s->held.empty())
            return true;
        // The socket is full: the rest waits as for any short write.
        errno = EAGAIN;
    }
    SSL_DEBUG("send_held: fd=%d: %zu held bytes not sent: %s", s->fd, s->held.size(),
              n == 0 ? "nothing taken" : strerror(errno));
    return false;
}

void release_call(void *opaque);

int sock_free(BIO *b)
{
    if (!b)
        return 0;
    SockState *s = state_of(b);
    if (s && s->release_scheduled)
        T_event_desched_e(s->env, release_call, s);
    // The socket closes after its channel: what is still held is sent as
    // far as it takes it now.
    if (s && !s->held.empty())
        (void)send_held(s);
    delete s;
    BIO_set_data(b, nullptr);
    return 1;
}

int sock_write(BIO *b, const char *in, int size)
{
    SockState *s = state_of(b);
    if (!s || !in || size < 0)
        return -1;
    BIO_clear_retry_flags(b);
    if (s->holding) {
        // The TLS library called in: no exception may leave here.
        try {
            s->held.insert(s->held.end(), in, in + size);
        } catch (const std::bad_alloc &) {
            SSL_DEBUG("sock_write: cannot hold %d bytes", size);
            return -1;
        }
        return size;
    }
    if (!s->held.empty()) {
        ssize_t n = send_after_held(s, in, size);
        if (n < 0) {
            if (should_retry(-1))
                BIO_set_retry_write(b);
            return -1;
        }
        size_t had = s->held.size();
        if (static_cast<size_t>(n) < had) {
            // TLS writes these bytes again, after the rest of the held ones.
            s->held.erase(s->held.begin(), s->held.begin() + n);
            errno = EAGAIN;
            BIO_set_retry_write(b);
            return -1;
        }
        s->held.clear();
        if (static_cast<size_t>(n) > had)
            return static_cast<int>(static_cast<size_t>(n) - had);
    }
    int n = hvxssl__sock_write(s->fd, in, size);
    if (should_retry(n))
        BIO_set_retry_write(b);
    return n;
}

long sock_ctrl(BIO *b, int cmd, long, void *ptr)
{
    SockState *s = state_of(b);
    switch (cmd) {
    case BIO_C_GET_FD:
        if (ptr)
            *static_cast<int *>(ptr) = s->fd;
        return s->fd;
    case BIO_CTRL_EOF:
        return s->eof ? 1 : 0;
    case BIO_CTRL_WPENDING:
        return static_cast<long>(s->held.size());
    case BIO_CTRL_FLUSH:
        // A hold keeps what TLS flushes; otherwise held bytes go now.
        BIO_clear_retry_flags(b);
        if (s->holding || send_held(s))
            return 1;
        if (should_retry(-1))
            BIO_set_retry_write(b);
        return 0;
    case BIO_CTRL_DUP:
        return 1;
    case BIO_CTRL_GET_CLOSE:
        return BIO_NOCLOSE;
    default:
        return 0;
    }
}

// Sends what was kept past a step when the connection wrote nothing
// meanwhile; again shortly while the socket is full. The step that ended
// the handshake scheduled this call before the end of the negotiation
// scheduled the connection's first dispatch: the call lets one pass go by,
// so that it comes behind that dispatch and its write.
void release_call(void *opaque)
{
    auto *s = static_cast<SockState *>(opaque);
    if (s->passes_left > 0 && !s->held.empty()) {
        s->passes_left--;
        T_event_sched_e(s->env, 0, release_call, s);
        return;
    }
    s->release_scheduled = false;
    if (!send_held(s) && should_retry(-1)) {
        s->release_scheduled = true;
        T_event_sched_e(s->env, kReleaseRetryMs, release_call, s);
    }
}

int sock_type = 0;

BIO_METHOD *make_method()
{
    int type = BIO_get_new_index();
    if (type < 0)
        return nullptr;
    OsslPtr<BIO_METHOD> m(BIO_meth_new(type | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "nosignal socket"));
    if (!m)
        return nullptr;
    sock_type = type | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR;
    if (BIO_meth_set_write(m.get(), sock_write) != 1 || BIO_meth_set_read(m.get(), sock_read) != 1 ||
        BIO_meth_set_ctrl(m.get(), sock_ctrl) != 1 || BIO_meth_set_create(m.get(), sock_new) != 1 ||
        BIO_meth_set_destroy(m.get(), sock_free) != 1)
        return nullptr;
    return m.release();
}

BIO_METHOD *sock_method()
{
    static BIO_METHOD *method = make_method();
    return method;
}

// The socket channel under the connection's TLS, below any filter; null
// for a connection over buffers.
SockState *channel_of(const _hvxSSL *conn)
{
    BIO *top = conn && conn->ssl && sock_method() ? SSL_get_wbio(conn->ssl.get()) : nullptr;
    BIO *b = top ? BIO_find_type(top, sock_type) : nullptr;
    return b ? state_of(b) : nullptr;
}

} // namespace

int hvxssl__sock_write(int fd, const void *bytes, int size)
{
    return static_cast<int>(send(fd, bytes, static_cast<size_t>(size), MSG_NOSIGNAL));
}

int hvxssl__plain_write(_hvxSSL *conn, const void *bytes, int size)
{
    // Bytes TLS wrote earlier go first; while some remain, the caller
    // retries as after a full socket.
    SockState *s = channel_of(conn);
    if (s && !send_held(s))
        return -1;
    return hvxssl__sock_write(conn->fd, bytes, size);
}

void hvxssl__hold_writes(_hvxSSL *conn)
{
    // A blocking step waits for the peer's answer inside the step: what it
    // wrote must be out by then.
    if (!conn->async)
        return;
    if (SockState *s = channel_of(conn))
        s->holding = true;
}

bool hvxssl__release_writes(_hvxSSL *conn, bool to_turn_end)
{
    SockState *s = channel_of(conn);
    if (!s)
        return true;
    s->holding = false;
    if (s->held.empty())
        return true;
    if (to_turn_end) {
        s->env = conn->env;
        if (!s->release_scheduled) {
            s->release_scheduled = true;
            s->passes_left = 1;
            T_event_sched_e(s->env, 0, release_call, s);
        }
        return true;
    }
    return send_held(s);
}

BIO *hvxssl__socket_bio(int fd)
{
    BIO_METHOD *method = sock_method();
    BIO *b = method ? BIO_new(method) : nullptr;
    if (b)
        state_of(b)->fd = fd;
    return b;
}
