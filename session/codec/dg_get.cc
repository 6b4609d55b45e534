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

// The n bytes at the cursor as a reader of their own, the cursor moved past
// them; errno 15 when fewer remain.
static inline int take_item(_NexalDatagram *dg, int n, hvByteReader *item)
{
    if (!dg || n < 0)
        return -1;
    hvByteReader rest =
        hvreader_over(dg->body + dg->cursor, dg->length > dg->cursor ? size_t(dg->length - dg->cursor) : 0);
    const unsigned char *at;
    if (hvreader_take_bytes(&rest, size_t(n), &at) < 0) {
        nexal_set_errno(NEXAL_ERR_DG_SHORT_READ);
        return -1;
    }
    dg->cursor += n;
    *item = hvreader_over(at, size_t(n));
    return 0;
}

int dg__take(_NexalDatagram *dg, int n, char **at)
{
    hvByteReader item;
    if (take_item(dg, n, &item) < 0)
        return -1;
    *at = dg->body + (dg->cursor - n);
    return 0;
}

int dg_get_char(_NexalDatagram *dg, char *c)
{
    hvByteReader item;
    uint8_t v;
    if (take_item(dg, 1, &item) < 0 || hvreader_take_u8(&item, &v) < 0)
        return -1;
    *c = char(v);
    return 0;
}

int dg_get_short(_NexalDatagram *dg, int16_t *value)
{
    hvByteReader item;
    uint16_t v;
    if (take_item(dg, 2, &item) < 0 || hvreader_take_be16(&item, &v) < 0)
        return -1;
    *value = static_cast<int16_t>(v);
    return 0;
}

int dg_get_int(_NexalDatagram *dg, int32_t *value)
{
    hvByteReader item;
    uint32_t v;
    if (take_item(dg, 4, &item) < 0 || hvreader_take_be32(&item, &v) < 0)
        return -1;
    *value = static_cast<int32_t>(v);
    return 0;
}

int dg_get_ints(_NexalDatagram *dg, int32_t *values, int count)
{
    hvByteReader item;
    if (count < 0 || count > INT32_MAX / 4 || take_item(dg, count * 4, &item) < 0)
        return -1;
    // The item holds count words: every take fits.
    for (int i = 0; i < count; ++i) {
        uint32_t v = 0;
        hvreader_take_be32(&item, &v);
        values[i] = static_cast<int32_t>(v);
    }
    return 0;
}

int dg_get_int64(_NexalDatagram *dg, int64_t *value)
{
    hvByteReader item;
    uint64_t v;
    if (take_item(dg, 8, &item) < 0 || hvreader_take_be64(&item, &v) < 0)
        return -1;
    *value = static_cast<int64_t>(v);
    return 0;
}

// Addresses and ports stay in network order: their bytes are copied as sent.
int dg_get_ipaddr(_NexalDatagram *dg, uint32_t *address)
{
    hvByteReader item;
    return take_item(dg, 4, &item) < 0 ? -1 : hvreader_take_host32(&item, address);
}

int dg_get_port(_NexalDatagram *dg, uint16_t *port)
{
    hvByteReader item;
    return take_item(dg, 2, &item) < 0 ? -1 : hvreader_take_host16(&item, port);
}

// A length from the peer is taken only when 0 <= length <= what remains, and
// a string only when its last byte is the NUL; anything else fails.
char *dg_get_str(_NexalDatagram *dg)
{
    // The length is read here, not through dg_get_int: texts are the most
    // common item of a record, and this keeps their reading to one call.
    hvByteReader item;
    uint32_t wire_length;
    if (take_item(dg, 4, &item) < 0 || hvreader_take_be32(&item, &wire_length) < 0)
        return nullptr;
    const int32_t length = static_cast<int32_t>(wire_length);
    if (length == 0)
        return empty_string;
    if (length < 0) {
        nexal_set_errno(NEXAL_ERR_DG_SHORT_READ);
        return nullptr;
    }
    char *at;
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
