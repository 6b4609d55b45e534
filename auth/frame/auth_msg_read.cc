// Reading the methods' messages: the families' length ranges, with every
// length and body a peer sends taken through the bounded reader.
#include <cstring>

#include "auth/frame/auth_exit.h"
#include "auth/frame/auth_msg.h"
#include "base/debug/debug_gate.h"
#include "base/set/EncodeSet.h"
#include "base/set/fwobj.h"
#include "base/util/byte_reader.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/methods/sicauth_errors.h"

#define FRAME_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

namespace {

// One row of the range table, pairing a family with its accepted lengths.
struct FamilyBounds {
    AuthMsgFamily family;
    AuthMsgBounds bounds;
};

// Every lower bound is 1, so a zero length is refused in each family; e.g. 20000 passes for ssl
// (upper 0x5000, 20480) and sslca but fails fwn1 (10240).
const FamilyBounds family_bounds[] = {
    {AuthMsgFamily::ssl, {1, 0x5000}},
    {AuthMsgFamily::fwn1, {1, 10240}},
    {AuthMsgFamily::sslca, {1, 256000}},
};

} // namespace

AuthMsgBounds auth_msg_bounds(AuthMsgFamily family)
{
    // Linear scan of the rows; the fallback's lower bound of 1 lies above its upper bound of 0, so
    // auth_msg_len_ok is false for every n.
    for (const FamilyBounds &row : family_bounds)
        if (row.family == family)
            return row.bounds;
    // A family without a row accepts nothing.
    return AuthMsgBounds{1, 0};
}

bool auth_msg_len_ok(AuthMsgFamily family, uint32_t n)
{
    const AuthMsgBounds b = auth_msg_bounds(family);
    return n >= b.lower && n <= b.upper;
}

int auth_msg_parse_word(const void *data, int len, uint32_t *value)
{
    hvByteReader r = hvreader_over_int(data, len);
    uint32_t word;
    // take_be32 fails on fewer than 4 bytes and hvreader_done fails when bytes remain, so a 3- or
    // 5-byte input both give -1.
    if (hvreader_take_be32(&r, &word) < 0 || !hvreader_done(&r))
        return -1;
    *value = word;
    return 0;
}

int auth_msg_parse_len(const void *data, int len, AuthMsgFamily family, uint32_t *n)
{
    uint32_t value;
    // *n is written only once both the word and the range check pass.
    if (auth_msg_parse_word(data, len, &value) < 0 || !auth_msg_len_ok(family, value))
        return -1;
    *n = value;
    return 0;
}

int auth_msg_ask_body(FwConn *conn, const void *data, int len, AuthMsgFamily family, int next_state,
                      const char *illegal_line)
{
    uint32_t n = 0;
    if (auth_msg_parse_len(data, len, family, &n) < 0) {
        FRAME_DEBUG("%s", illegal_line ? illegal_line : "auth_msg_ask_body: illegal message length");
        return auth_fail(conn, SICAUTH_ERR_BAD_LENGTH, -1);
    }
    // The state is set before the request so the body, when it arrives, reaches next_state; on the
    // failure below the state has already moved.
    conn->value = next_state;
    if (fwasync_conn_get(conn, n) < 0) {
        // The connection's buffer limit is below the family's range.
        FRAME_DEBUG("auth_msg_ask_body: %d: cannot ask for %u bytes", conn->fd, n);
        return auth_fail(conn, SICAUTH_ERR_BAD_LENGTH, -1);
    }
    return 1;
}

int auth_msg_take_body(const void *data, int len, AuthMsgFamily family, const unsigned char **bytes)
{
    hvByteReader r = hvreader_over_int(data, len);
    // What an int length holds always fits the 32-bit ranges' type.
    const size_t n = r.left;
    // n is everything the reader holds, so the whole body is taken; an empty body fails the lower
    // bound of 1.
    if (!auth_msg_len_ok(family, uint32_t(n)) || hvreader_take_bytes(&r, n, bytes) < 0)
        return -1;
    return 0;
}

fwset *auth_msg_parse_set(const void *data, int len, AuthMsgFamily family)
{
    const unsigned char *bytes;
    if (auth_msg_take_body(data, len, family, &bytes) < 0) {
        FRAME_DEBUG("auth_msg_parse_set: body of %d bytes out of range", len);
        return nullptr;
    }
    // bytes points at data's first byte and len is the checked length, so the decoder sees exactly
    // the body.
    fwset *set = DecodeFwset(bytes, len);
    if (!set)
        FRAME_DEBUG("auth_msg_parse_set: %d bytes do not decode to a set", len);
    return set;
}

bool auth_msg_set_is(fwset *set, const char *name)
{
    const char *have = set ? fwobj_name(set) : nullptr;
    // A null set, a set without a name or a null name all give false.
    return have && name && strcmp(have, name) == 0;
}
