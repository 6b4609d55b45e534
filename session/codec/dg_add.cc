// Appending items at the end of a datagram's body.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/codec/internal/dg_internal.h"
#include "session/env/nexal_errno.h"

// Makes room for n more body bytes. A caller's buffer never grows; an owned
// body grows by its step, one step at a time, until the bytes fit. Sizes are
// counted in 64 bits so that no sum wraps, and the body never grows past what
// its signed 32-bit length can count.
static int make_room(_NexalDatagram *dg, int n)
{
    int64_t missing = static_cast<int64_t>(n) - (static_cast<int64_t>(dg->capacity) - dg->length);
    if (missing <= 0)
        return 0;
    if (dg->grow_step <= 0) {
        nexal_set_errno(NEXAL_ERR_DG_SHORT_WRITE);
        return -1;
    }
    if (static_cast<int64_t>(dg->length) + n > INT32_MAX) {
        TD_DEBUG_LINE(0, "CHECK_DG_ADD_LEN: dg len %d cannot grow by %d chars", dg->length, n);
        nexal_set_errno(NEXAL_ERR_DG_SHORT_WRITE);
        return -1;
    }
    while (missing > 0) {
        TD_DEBUG_LINE(0, "CHECK_DG_ADD_LEN: dg len exceeded by %d chars;reallocating dg with %d more chars",
                      static_cast<int>(missing), dg->grow_step);
        int64_t size = static_cast<int64_t>(dg->capacity) + dg->grow_step;
        if (size > INT32_MAX)
            size = INT32_MAX;
        char *body = static_cast<char *>(realloc(dg->body, static_cast<size_t>(size)));
        if (!body) {
            TD_DEBUG_LINE(0, "CHECK_DG_ADD_LEN: realloc failed");
            nexal_set_errno(NEXAL_ERR_DG_SHORT_WRITE);
            return -1;
        }
        missing -= size - dg->capacity;
        dg->body = body;
        dg->capacity = static_cast<int32_t>(size);
    }
    return 0;
}

// Gives the place of n more bytes at the end of the body, counted in the
// length and in the header's total length, for the caller to fill in place.
static int append(_NexalDatagram *dg, int n, unsigned char **at)
{
    if (!dg || n < 0)
        return -1;
    if (make_room(dg, n) < 0)
        return -1;
    *at = reinterpret_cast<unsigned char *>(dg->body) + dg->length;
    dg->length += n;
    dg__put_be32(dg->header, dg_get_total_length(dg) + static_cast<uint32_t>(n));
    return 0;
}

static int append_bytes(_NexalDatagram *dg, const void *bytes, int n)
{
    unsigned char *at;
    if (append(dg, n, &at) < 0)
        return -1;
    if (n > 0)
        memcpy(at, bytes, static_cast<size_t>(n));
    return 0;
}

int dg_add_char(_NexalDatagram *dg, int c)
{
    unsigned char *at;
    if (append(dg, 1, &at) < 0)
        return -1;
    *at = static_cast<unsigned char>(c);
    return 0;
}

int dg_add_short(_NexalDatagram *dg, int value)
{
    unsigned char *at;
    if (append(dg, 2, &at) < 0)
        return -1;
    dg__put_be16(at, static_cast<uint16_t>(value));
    return 0;
}

int dg_add_int(_NexalDatagram *dg, int value)
{
    unsigned char *at;
    if (append(dg, 4, &at) < 0)
        return -1;
    dg__put_be32(at, static_cast<uint32_t>(value));
    return 0;
}

int dg_add_int64(_NexalDatagram *dg, int64_t value)
{
    unsigned char *at;
    if (append(dg, 8, &at) < 0)
        return -1;
    dg__put_be32(at, static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32));
    dg__put_be32(at + 4, static_cast<uint32_t>(value));
    return 0;
}

// Addresses and ports are already in network order: their bytes go as held.
int dg_add_ipaddr(_NexalDatagram *dg, uint32_t address)
{
    return append_bytes(dg, &address, 4);
}

int dg_add_port(_NexalDatagram *dg, int port)
{
    uint16_t held = static_cast<uint16_t>(port);
    return append_bytes(dg, &held, 2);
}

int dg_add_str(_NexalDatagram *dg, const char *str)
{
    if (!str)
        return dg_add_int(dg, 0);
    size_t n = strlen(str) + 1;
    if (n > INT32_MAX) {
        nexal_set_errno(NEXAL_ERR_DG_SHORT_WRITE);
        return -1;
    }
    if (dg_add_int(dg, static_cast<int>(n)) < 0)
        return -1;
    return append_bytes(dg, str, static_cast<int>(n));
}

int dg_add_buf(_NexalDatagram *dg, const void *buf, int length)
{
    if (!buf || length < 0)
        return dg_add_int(dg, -1);
    if (dg_add_int(dg, length) < 0)
        return -1;
    return append_bytes(dg, buf, length);
}

int dg__add_int_arr(_NexalDatagram *dg, int count, const int *values)
{
    if (dg_add_int(dg, count) < 0)
        return -1;
    for (int i = 0; i < count; ++i)
        if (dg_add_int(dg, values[i]) < 0)
            return -1;
    return 0;
}
