// Reading items at the cursor of a datagram's body. Every length read from
// the body is checked against the bytes that remain before it is used.
#include <cstdint>
#include <cstring>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/codec/internal/dg_internal.h"
#include "session/env/nexal_errno.h"

// What a null string on the wire reads as.
static char empty_string[1] = "";

int dg__take(_NexalDatagram *dg, int n, char **at)
{
    if (!dg || n < 0)
        return -1;
    if (dg->length - dg->cursor < n) {
        nexal_set_errno(NEXAL_ERR_DG_SHORT_READ);
        return -1;
    }
    *at = dg->body + dg->cursor;
    dg->cursor += n;
    return 0;
}

int dg_get_char(_NexalDatagram *dg, char *c)
{
    char *at;
    if (dg__take(dg, 1, &at) < 0)
        return -1;
    *c = *at;
    return 0;
}

int dg_get_short(_NexalDatagram *dg, int16_t *value)
{
    char *at;
    if (dg__take(dg, 2, &at) < 0)
        return -1;
    *value = static_cast<int16_t>(dg__get_be16(reinterpret_cast<unsigned char *>(at)));
    return 0;
}

int dg_get_int(_NexalDatagram *dg, int32_t *value)
{
    char *at;
    if (dg__take(dg, 4, &at) < 0)
        return -1;
    *value = static_cast<int32_t>(dg__get_be32(reinterpret_cast<unsigned char *>(at)));
    return 0;
}

int dg_get_ints(_NexalDatagram *dg, int32_t *values, int count)
{
    char *at;
    if (count < 0 || count > INT32_MAX / 4 || dg__take(dg, count * 4, &at) < 0)
        return -1;
    // Written out byte by byte, each item compiles to one load and a swap.
    const auto *wire = reinterpret_cast<unsigned char *>(at);
    for (int i = 0; i < count; ++i, wire += 4)
        values[i] = static_cast<int32_t>(uint32_t(wire[0]) << 24 | uint32_t(wire[1]) << 16 |
                                         uint32_t(wire[2]) << 8 | uint32_t(wire[3]));
    return 0;
}

int dg_get_int64(_NexalDatagram *dg, int64_t *value)
{
    char *at;
    if (dg__take(dg, 8, &at) < 0)
        return -1;
    const auto *wire = reinterpret_cast<unsigned char *>(at);
    *value = static_cast<int64_t>(static_cast<uint64_t>(dg__get_be32(wire)) << 32 | dg__get_be32(wire + 4));
    return 0;
}

// Addresses and ports stay in network order: their bytes are copied as sent.
int dg_get_ipaddr(_NexalDatagram *dg, uint32_t *address)
{
    char *at;
    if (dg__take(dg, 4, &at) < 0)
        return -1;
    memcpy(address, at, 4);
    return 0;
}

int dg_get_port(_NexalDatagram *dg, uint16_t *port)
{
    char *at;
    if (dg__take(dg, 2, &at) < 0)
        return -1;
    memcpy(port, at, 2);
    return 0;
}

// A length from the peer is taken only when 0 <= length <= what remains, and
// a string only when its last byte is the NUL; anything else fails.
char *dg_get_str(_NexalDatagram *dg)
{
    // The length is read here, not through dg_get_int: texts are the most
    // common item of a record, and this keeps their reading to one call.
    char *at;
    if (dg__take(dg, 4, &at) < 0)
        return nullptr;
    const int32_t length = static_cast<int32_t>(dg__get_be32(reinterpret_cast<unsigned char *>(at)));
    if (length == 0)
        return empty_string;
    if (length < 0) {
        nexal_set_errno(NEXAL_ERR_DG_SHORT_READ);
        return nullptr;
    }
    if (dg__take(dg, length, &at) < 0)
        return nullptr;
    if (at[length - 1] != '\0') {
        TD_DEBUG_LINE(0, "Not a NULL-terminated string in datagram");
        return nullptr;
    }
    return at;
}

// The length -1 is the null block; no other negative length is one, and
// taking it would hand the caller a null block with a length of its own.
int dg_get_buf(_NexalDatagram *dg, char **buf, int *length)
{
    int32_t n;
    if (dg_get_int(dg, &n) < 0)
        return -1;
    if (n < -1) {
        nexal_set_errno(NEXAL_ERR_DG_SHORT_READ);
        return -1;
    }
    char *at = nullptr;
    if (n >= 0 && dg__take(dg, n, &at) < 0)
        return -1;
    *buf = at;
    *length = n;
    return 0;
}

// The count is compared unsigned, so a negative count from the peer is never
// taken as fitting.
int dg__get_int_arr(_NexalDatagram *dg, int *count, int *values)
{
    int32_t n;
    if (dg_get_int(dg, &n) < 0)
        return -1;
    if (static_cast<uint32_t>(*count) < static_cast<uint32_t>(n)) {
        TD_DEBUG_LINE(0, "scan for vec of len %d but have place for only %d", n, *count);
        return -1;
    }
    *count = n;
    for (int32_t i = 0; i < n; ++i)
        if (dg_get_int(dg, &values[i]) < 0)
            return -1;
    return 0;
}
