// Sending attribute-set messages: the set's compact binary form behind its
// 4-byte big-endian length, queued as two sends or as one.
#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "auth/frame/auth_msg.h"
#include "base/debug/debug_gate.h"
#include "base/set/EncodeSet.h"

#define FRAME_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

namespace {

// The encoded form of a set, freed when it goes.
struct Encoded {
    unsigned char *bytes = nullptr;
    int len = 0;

    Encoded(fwset *set, const char *who)
    {
        if (!set) {
            FRAME_DEBUG("%s: no set to send", who);
            return;
        }
        bytes = EncodeFwset(set, &len);
        if (!bytes || len <= 0)
            FRAME_DEBUG("%s: failed to encode set", who);
    }
    ~Encoded() { FreeEncodedSet(bytes); }
    Encoded(const Encoded &) = delete;
    Encoded &operator=(const Encoded &) = delete;

    bool ok() const { return bytes && len > 0; }
};

} // namespace

int fwa1_fwasync_conn_send_set(FwConn *conn, fwset *set)
{
    Encoded enc(set, "fwa1_fwasync_conn_send_set");
    if (!enc.ok())
        return -1;
    // The length and the bytes, or nothing: a failed second send takes the
    // queued length back.
    if (fwasync_conn_send_buf(conn, enc.bytes, enc.len) < 0) {
        FRAME_DEBUG("fwa1_fwasync_conn_send_set: failed to send %d bytes", enc.len);
        return -1;
    }
    return 0;
}

int sslca_fwasync_send_set(FwConn *conn, fwset *set)
{
    Encoded enc(set, "sslca_fwasync_send_set");
    if (!enc.ok())
        return -1;
    if (enc.len > INT32_MAX - 4) {
        FRAME_DEBUG("sslca_fwasync_send_set: set of %d bytes too long", enc.len);
        return -1;
    }
    const size_t total = 4 + size_t(enc.len);
    auto *buf = static_cast<unsigned char *>(malloc(total));
    if (!buf) {
        FRAME_DEBUG("sslca_fwasync_send_set: no memory for %d bytes", int(total));
        return -1;
    }
    const uint32_t be = htonl(uint32_t(enc.len));
    memcpy(buf, &be, 4);
    memcpy(buf + 4, enc.bytes, size_t(enc.len));
    int rc = fwasync_conn_send(conn, buf, int(total));
    free(buf);
    if (rc < 0)
        FRAME_DEBUG("sslca_fwasync_send_set: failed to send %d bytes", int(total));
    return rc < 0 ? -1 : 0;
}
