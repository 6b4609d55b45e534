// The replay filter. It holds a buffer of bytes to return before anything
// is read from the next object of the chain; reading them may be repeated
// from the start (reset) until the last one was returned.
#include <openssl/bio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "auth/ssl/conn/hvxssl_oops.h"
#include "auth/ssl/ctx/internal/hvxssl_internal.h"
#include "crypto/util/ossl_owner.h"

namespace {

constexpr int kOopsType = 0x02C1;

struct OopsState {
    unsigned char *start = nullptr; // null when nothing is held
    long count = 0;                 // held bytes not yet returned
    unsigned char *pos = nullptr;   // the next held byte to return
};

OopsState *oops_state_of(BIO *b)
{
    return static_cast<OopsState *>(BIO_get_data(b));
}

void release_held(BIO *b, OopsState *s)
{
    if (BIO_get_shutdown(b) == 1)
        free(s->start);
    *s = OopsState{};
}

int oops_new(BIO *b)
{
    auto *s = new (std::nothrow) OopsState;
    if (!s)
        return 0;
    BIO_set_data(b, s);
    BIO_clear_flags(b, ~0);
    BIO_set_init(b, 1);
    return 1;
}

int oops_free(BIO *b)
{
    if (!b)
        return 0;
    OopsState *s = oops_state_of(b);
    if (s) {
        release_held(b, s);
        delete s;
    }
    BIO_set_data(b, nullptr);
    BIO_set_init(b, 0);
    return 1;
}

int oops_read(BIO *b, char *out, int size)
{
    OopsState *s = oops_state_of(b);
    if (!out || size < 1 || !s)
        return -1;
    if (s->start) {
        long n = std::min<long>(s->count, size);
        memcpy(out, s->pos, static_cast<size_t>(n));
        s->pos += n;
        s->count -= n;
        if (s->count == 0)
            release_held(b, s);
        // Fewer bytes than asked: the caller comes back for the rest, which
        // then comes from the next object.
        if (n < size)
            BIO_set_flags(b, BIO_FLAGS_SHOULD_RETRY | BIO_FLAGS_READ);
        return static_cast<int>(n);
    }
    BIO_clear_retry_flags(b);
    BIO *next = BIO_next(b);
    if (!next)
        return -1;
    int n = BIO_read(next, out, size);
    if (n <= 0)
        BIO_copy_next_retry(b);
    return n;
}

int oops_write(BIO *b, const char *in, int size)
{
    BIO_clear_retry_flags(b);
    BIO *next = BIO_next(b);
    if (!next)
        return -1;
    int n = BIO_write(next, in, size);
    if (n <= 0)
        BIO_copy_next_retry(b);
    return n;
}

long pass_on(BIO *b, int cmd, long num, void *ptr)
{
    BIO *next = BIO_next(b);
    return next ? BIO_ctrl(next, cmd, num, ptr) : 0;
}

long oops_ctrl(BIO *b, int cmd, long num, void *ptr)
{
    OopsState *s = oops_state_of(b);
    if (!s)
        return -1;
    switch (cmd) {
    case HVXSSL_OOPS_CTRL_PUSH:
        if (s->start || s->count != 0 || num < 0 || (num > 0 && !ptr))
            return -1;
        if (num == 0)
            return 0;
        s->start = s->pos = static_cast<unsigned char *>(ptr);
        s->count = num;
        return 0;
    case BIO_CTRL_RESET:
        if (!s->start)
            return -1;
        s->count += s->pos - s->start;
        s->pos = s->start;
        return 0;
    case BIO_C_FILE_SEEK:
    case BIO_C_FILE_TELL:
        return -1;
    case BIO_CTRL_EOF:
        return s->start ? 1 : pass_on(b, cmd, num, ptr);
    case BIO_CTRL_GET_CLOSE:
        return BIO_get_shutdown(b);
    case BIO_CTRL_SET_CLOSE:
        BIO_set_shutdown(b, static_cast<int>(num));
        return 0;
    case BIO_CTRL_PENDING:
        return s->count > 0 ? s->count : pass_on(b, cmd, num, ptr);
    default:
        return pass_on(b, cmd, num, ptr);
    }
}

long oops_callback_ctrl(BIO *b, int cmd, BIO_info_cb *fp)
{
    BIO *next = BIO_next(b);
    return next ? BIO_callback_ctrl(next, cmd, fp) : 0;
}

BIO_METHOD *make_oops_method()
{
    OsslPtr<BIO_METHOD> m(BIO_meth_new(kOopsType, "OOPS filter"));
    if (!m || BIO_meth_set_write(m.get(), oops_write) != 1 || BIO_meth_set_read(m.get(), oops_read) != 1 ||
        BIO_meth_set_ctrl(m.get(), oops_ctrl) != 1 || BIO_meth_set_create(m.get(), oops_new) != 1 ||
        BIO_meth_set_destroy(m.get(), oops_free) != 1 ||
        BIO_meth_set_callback_ctrl(m.get(), oops_callback_ctrl) != 1) {
        SSL_DEBUG("BIO_f_oops: cannot make the filter's method");
        return nullptr;
    }
    return m.release();
}

} // namespace

const BIO_METHOD *BIO_f_oops()
{
    // Made once and kept for the life of the process, as every filter made
    // from it points to it.
    static BIO_METHOD *method = make_oops_method();
    return method;
}
