// Reading items at the cursor of a datagram's body through the bounded
// reader: every length read from the body is checked against the bytes that
// remain before it is used.
#include <cstdint>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "base/util/byte_reader.h"
#include "session/codec/internal/dg_internal.h"
#include "session/env/nexal_errno.h"

// What a null string on the wire reads as.
static char empty_string[1] = "";

// The bytes after the cursor, as a reader: each getter takes its item from
// it once and moves the cursor past what it took.
static inline hvByteReader rest_of(const _NexalDatagram *dg)
{
    return hvreader_over(dg->body + dg->cursor,
                         dg->length > dg->cursor ? size_t(dg->length - dg->cursor) : 0);
}

// A take that found too few bytes: errno 15, and the cursor stays.
static int short_read()
{
    nexal_set_errno(NEXAL_ERR_DG_SHORT_READ);
    return -1;
}

int dg__take(_NexalDatagram *dg, int n, char **at)
{
    if (!dg || n < 0)
        return -1;
    hvByteReader rest = rest_of(dg);
    const unsigned char *bytes;
    if (hvreader_take_bytes(&rest, size_t(n), &bytes) < 0)
        return short_read();
    dg->cursor += n;
    *at = dg->body + (dg->cursor - n);
    return 0;
}

int dg_get_char(_NexalDatagram *dg, char *c)
{
    if (!dg)
        return -1;
    hvByteReader rest = rest_of(dg);
    uint8_t v;
    if (hvreader_take_u8(&rest, &v) < 0)
        return short_read();
    dg->cursor += 1;
    *c = char(v);
    return 0;
}

int dg_get_short(_NexalDatagram *dg, int16_t *value)
{
    if (!dg)
        return -1;
    hvByteReader rest = rest_of(dg);
    uint16_t v;
    if (hvreader_take_be16(&rest, &v) < 0)
        return short_read();
    dg->cursor += 2;
    *value = static_cast<int16_t>(v);
    return 0;
}

int dg_get_int(_NexalDatagram *dg, int32_t *value)
{
    if (!dg)
        return -1;
    hvByteReader rest = rest_of(dg);
    uint32_t v;
    if (hvreader_take_be32(&rest, &v) < 0)
        return short_read();
    dg->cursor += 4;
    *value = static_cast<int32_t>(v);
    return 0;
}

int dg_get_ints(_NexalDatagram *dg, int32_t *values, int count)
{
    if (!dg || count < 0 || count > INT32_MAX / 4)
        return -1;
    hvByteReader rest = rest_of(dg);
    if (rest.left < size_t(count) * 4)
        return short_read();
    // The rest holds count words: every take fits.
    for (int i = 0; i < count; ++i) {
        uint32_t v = 0;
        hvreader_take_be32(&rest, &v);
        values[i] = static_cast<int32_t>(v);
    }
    dg->cursor += count * 4;
    return 0;
}

int dg_get_int64(_NexalDatagram *dg, int64_t *value)
{
    if (!dg)
        return -1;
    hvByteReader rest = rest_of(dg);
    uint64_t v;
    if (hvreader_take_be64(&rest, &v) < 0)
        return short_read();
    dg->cursor += 8;
    *value = static_cast<int64_t>(v);
    return 0;
}

// Addresses and ports stay in network order: their bytes are copied as sent.
int dg_get_ipaddr(_NexalDatagram *dg, uint32_t *address)
{
    if (!dg)
        return -1;
    hvByteReader rest = rest_of(dg);
    if (hvreader_take_host32(&rest, address) < 0)
        return short_read();
    dg->cursor += 4;
    return 0;
}

int dg_get_port(_NexalDatagram *dg, uint16_t *port)
{
    if (!dg)
        return -1;
    hvByteReader rest = rest_of(dg);
    if (hvreader_take_host16(&rest, port) < 0)
        return short_read();
    dg->cursor += 2;
    return 0;
}

// A length from the peer is taken only when 0 <= length <= what remains, and
// a string only when its last byte is the NUL; anything else fails.
char *dg_get_str(_NexalDatagram *dg)
{
    // The length and the text are read from one reader here, not through
    // dg_get_int and dg__take: texts are the most common item of a record.
    // The length is taken (the cursor moves past it) before the text is.
    if (!dg)
        return nullptr;
    hvByteReader rest = rest_of(dg);
    uint32_t wire_length;
    if (hvreader_take_be32(&rest, &wire_length) < 0) {
        short_read();
        return nullptr;
    }
    dg->cursor += 4;
    const int32_t length = static_cast<int32_t>(wire_length);
    if (length == 0)
        return empty_string;
    const unsigned char *text;
    if (length < 0 || hvreader_take_bytes(&rest, size_t(length), &text) < 0) {
        short_read();
        return nullptr;
    }
    dg->cursor += length;
    if (text[length - 1] != '\0') {
        TD_DEBUG_LINE(0, "Not a NULL-terminated string in datagram");
        return nullptr;
    }
    return dg->body + (dg->cursor - length);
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
