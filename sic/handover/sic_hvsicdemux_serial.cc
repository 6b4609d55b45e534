// The serialised form of the hand-over record, sent as one datagram between
// processes of the same host, so in the host's byte order:
//   total length (2), format version (1), tuple count (1),
//   per tuple: state (4), data length (4), data.
// A received form is read through the bounded reader, only within the bytes
// that arrived, and its lengths as unsigned numbers.
#include <cstring>

#include "base/debug/debug_gate.h"
#include "base/util/byte_reader.h"
#include "sic/handover/internal/hvsicdemux_record.h"
#include "sic/handover/sic_handover.h"

// Host byte order is enough because both ends share one host; a tuple of 10 bytes serialises to 4
// + 8 + 10 = 22 bytes.
#define DEMUX_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

// Every check runs before the first byte is written, so buf is untouched when this fails.
static int serialize(unsigned char *buf, int len, const SicHvsicdemuxMsg *msg)
{
    // count is checked first because the loop indexes the fixed tuples array by it.
    if (msg->count > SIC_HVSICDEMUX_MAX_TUPLES) {
        DEMUX_DEBUG("sic_hvsicdemux_uds_serial: tuple counter exceed size [%d]", msg->count);
        return -1;
    }
    // The sum is kept in a long, and each dlen is bounded before it is added, so the sum cannot
    // wrap.
    long total = SIC_HVSICDEMUX_HEADER;
    for (int i = 0; i < msg->count; i++) {
        const SicHvsicdemuxTuple &tuple = msg->tuples[i];
        if (tuple.dlen < 0 || tuple.dlen > SIC_HVSICDEMUX_MAX_DATA || (tuple.dlen > 0 && !tuple.data)) {
            DEMUX_DEBUG("sic_hvsicdemux_uds_serial: dlen size error [%d]", tuple.dlen);
            return -1;
        }
        total += SIC_HVSICDEMUX_TUPLE_HEADER + tuple.dlen;
    }
    // The form must stay below 4096 bytes and fit the caller's buffer.
    if (total >= SIC_HVSICDEMUX_MSG_MAX || total > len) {
        DEMUX_DEBUG("sic_hvsicdemux_uds_serial: message size too long");
        return -1;
    }
    // The total written is the one computed here; msg->total_len is neither read nor updated.
    const uint16_t total16 = uint16_t(total);
    memcpy(buf, &total16, sizeof total16);
    buf[2] = msg->version;
    buf[3] = msg->count;
    unsigned char *pos = buf + SIC_HVSICDEMUX_HEADER;
    for (int i = 0; i < msg->count; i++) {
        const SicHvsicdemuxTuple &tuple = msg->tuples[i];
        // memcpy writes the 4-byte fields at any alignment; tuple headers start at offsets such as
        // 4 or 4 + 8 + dlen.
        memcpy(pos, &tuple.state, 4);
        memcpy(pos + 4, &tuple.dlen, 4);
        pos += SIC_HVSICDEMUX_TUPLE_HEADER;
        if (tuple.dlen > 0)
            memcpy(pos, tuple.data, size_t(tuple.dlen));
        pos += tuple.dlen;
    }
    return 0;
}

// msg must already be empty; tuples go in through sic_hvsicdemux_add_tuple, which copies each
// one's data and recounts total_len.
static int deserialize(const unsigned char *buf, int len, SicHvsicdemuxMsg *msg)
{
    // The reader spans only the len bytes received, so each take fails rather than reading past
    // them.
    hvByteReader in = hvreader_over_int(buf, len);
    uint16_t total = 0;
    uint8_t format = 0;
    uint8_t count = 0;
    // The whole header must have arrived, whatever its length field says.
    if (hvreader_take_host16(&in, &total) < 0 || hvreader_take_u8(&in, &format) < 0 ||
        hvreader_take_u8(&in, &count) < 0 || total > SIC_HVSICDEMUX_MSG_MAX || total != len) {
        // The length field must equal the bytes received exactly: a 22-byte datagram must say 22.
        DEMUX_DEBUG("sic_hvsicdemux_uds_serial:bad total length [%d]", int(total));
        return -1;
    }
    if (format != SIC_HVSICDEMUX_FORMAT) {
        DEMUX_DEBUG("sic_hvsicdemux_uds_serial: unknown format version [%d]", int(format));
        return -1;
    }
    // The count is bounded before the loop, so at most seven tuples are read.
    if (count > SIC_HVSICDEMUX_MAX_TUPLES) {
        DEMUX_DEBUG("sic_hvsicdemux_uds_serial: tuple counter exceed size [%d]", int(count));
        return -1;
    }
    for (int i = 0; i < count; i++) {
        // Read as unsigned, a negative length from the sender shows up as a huge one (-1 as
        // 4294967295) and fails the limit below.
        uint32_t state;
        uint32_t dlen;
        if (hvreader_take_host32(&in, &state) < 0 || hvreader_take_host32(&in, &dlen) < 0) {
            DEMUX_DEBUG("sic_hvsicdemux_uds_serial: tuple %d is cut short", i);
            return -1;
        }
        const unsigned char *data;
        // data points into buf; sic_hvsicdemux_add_tuple then makes the record's own copy.
        if (dlen > uint32_t(SIC_HVSICDEMUX_MAX_DATA) || hvreader_take_bytes(&in, dlen, &data) < 0) {
            DEMUX_DEBUG("sic_hvsicdemux_uds_serial: dlen size error [%u]", dlen);
            return -1;
        }
        // A failed allocation stops here; the caller frees the tuples already added.
        if (sic_hvsicdemux_add_tuple(msg, int(state), int(dlen), data) < 0)
            return -1;
    }
    // Together with total == len, bytes left after the last tuple are refused, so the tuples must
    // account for every byte received.
    if (!hvreader_done(&in)) {
        DEMUX_DEBUG("sic_hvsicdemux_uds_serial:bad total length [%d]", int(total));
        return -1;
    }
    return 0;
}

int sic_hvsicdemux_uds_serial(int direction, unsigned char *buf, int len, SicHvsicdemuxMsg *msg)
{
    const bool out = direction == SIC_HVSICDEMUX_SERIALIZE;
    // Any direction other than the two named ones is refused, as is a negative len.
    if (!buf || !msg || len < 0 || (!out && direction != SIC_HVSICDEMUX_DESERIALIZE)) {
        DEMUX_DEBUG("sic_hvsicdemux_uds_serial: params error");
        return -1;
    }
    DEMUX_DEBUG("sic_hvsicdemux_uds_serial: %s data ", out ? "serialize" : "deserialize");
    if (out)
        return serialize(buf, len, msg);
    // Any old tuples are freed first so the record starts empty; the version is reset because the
    // wire's version is only compared, never stored.
    hvsicdemux__clear_tuples(msg);
    msg->version = SIC_HVSICDEMUX_FORMAT;
    if (deserialize(buf, len, msg) < 0) {
        // The tuples of a partly read form are freed, leaving the record empty as promised.
        hvsicdemux__clear_tuples(msg);
        return -1;
    }
    return 0;
}
