// The socket channel under TLS. The TLS library's own socket channel writes
// with write(), which raises SIGPIPE when the peer has reset the
// connection; this one sends with MSG_NOSIGNAL so that a reset is an error
// of that connection only.
#include <openssl/bio.h>
#include <sys/socket.h>

#include <cerrno>
#include <new>

#include "auth/ssl/internal/hvxssl_internal.h"
#include "auth/ssl/internal/ssl_conn_internal.h"

namespace {

// Holds the descriptor the channel reads and writes, which stays -1 until hvxssl__socket_bio sets
// it, and whether recv has reported the peer's orderly close, which BIO_CTRL_EOF then answers.
struct SockState {
    int fd = -1;
    bool eof = false;
};

SockState *state_of(BIO *b)
{
    return static_cast<SockState *>(BIO_get_data(b));
}

// errno is read only for a negative result, and these three values mark the call for retry, so the
// TLS library reports a wait for the socket rather than an error.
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
    // The channel counts as ready at creation; its descriptor is filled in right after BIO_new
    // returns.
    BIO_set_init(b, 1);
    return 1;
}

int sock_free(BIO *b)
{
    if (!b)
        return 0;
    delete state_of(b);
    BIO_set_data(b, nullptr);
    return 1;
}

int sock_read(BIO *b, char *out, int size)
{
    SockState *s = state_of(b);
    if (!s || !out || size < 1)
        return -1;
    BIO_clear_retry_flags(b);
    int n = static_cast<int>(recv(s->fd, out, static_cast<size_t>(size), 0));
    // A result of 0 is the peer's orderly close, so no retry flag is set.
    if (n == 0)
        s->eof = true;
    else if (should_retry(n))
        BIO_set_retry_read(b);
    return n;
}

int sock_write(BIO *b, const char *in, int size)
{
    SockState *s = state_of(b);
    if (!s || !in || size < 0)
        return -1;
    BIO_clear_retry_flags(b);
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
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP:
        return 1;
    case BIO_CTRL_GET_CLOSE:
        // The channel never closes the descriptor: sock_free deletes only its state, and whoever
        // passed the descriptor closes it.
        return BIO_NOCLOSE;
    default:
        return 0;
    }
}

BIO_METHOD *make_method()
{
    int type = BIO_get_new_index();
    BIO_METHOD *m = type < 0
                        ? nullptr
                        : BIO_meth_new(type | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "nosignal socket");
    // If any one setter fails, the method is freed, so the channel cannot be made at all rather
    // than made with some handlers missing.
    if (m && (BIO_meth_set_write(m, sock_write) != 1 || BIO_meth_set_read(m, sock_read) != 1 ||
              BIO_meth_set_ctrl(m, sock_ctrl) != 1 || BIO_meth_set_create(m, sock_new) != 1 ||
              BIO_meth_set_destroy(m, sock_free) != 1)) {
        BIO_meth_free(m);
        m = nullptr;
    }
    return m;
}

} // namespace

int hvxssl__sock_write(int fd, const void *bytes, int size)
{
    return static_cast<int>(send(fd, bytes, static_cast<size_t>(size), MSG_NOSIGNAL));
}

BIO *hvxssl__socket_bio(int fd)
{
    // Built once per process; if building it fails, it stays null, and every later call returns
    // null.
    static BIO_METHOD *method = make_method();
    BIO *b = method ? BIO_new(method) : nullptr;
    if (b)
        state_of(b)->fd = fd;
    return b;
}
