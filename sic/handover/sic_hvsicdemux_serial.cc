// The serialised form of the hand-over record, sent as one datagram between
// processes of the same host, so in the host's byte order:
//   total length (2), format version (1), tuple count (1),
//   per tuple: state (4), data length (4), data.
// A received form is read only within the bytes that arrived, and its
// lengths as unsigned numbers.
#include <cstring>

#include "base/debug/debug_gate.h"
#include "sic/handover/internal/hvsicdemux_record.h"
#include "sic/handover/sic_handover.h"

#define DEMUX_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

static int serialize(unsigned char *buf, int len, const SicHvsicdemuxMsg *msg)
{
    if (msg->count > SIC_HVSICDEMUX_MAX_TUPLES) {
        DEMUX_DEBUG("sic_hvsicdemux_uds_serial: tuple counter exceed size [%d]", msg->count);
        return -1;
    }
    long total = SIC_HVSICDEMUX_HEADER;
    for (int i = 0; i < msg->count; i++) {
        const SicHvsicdemuxTuple &tuple = msg->tuples[i];
        if (tuple.dlen < 0 || tuple.dlen > SIC_HVSICDEMUX_MAX_DATA || (tuple.dlen > 0 && !tuple.data)) {
            DEMUX_DEBUG("sic_hvsicdemux_uds_serial: dlen size error [%d]", tuple.dlen);
            return -1;
        }
        total += SIC_HVSICDEMUX_TUPLE_HEADER + tuple.dlen;
    }
    if (total >= SIC_HVSICDEMUX_MSG_MAX || total > len) {
        DEMUX_DEBUG("sic_hvsicdemux_uds_serial: message size too long");
        return -1;
    }
    const uint16_t total16 = uint16_t(total);
    memcpy(buf, &total16, sizeof total16);
    buf[2] = msg->version;
    buf[3] = msg->count;
    unsigned char *pos = buf + SIC_HVSICDEMUX_HEADER;
    for (int i = 0; i < msg->count; i++) {
        const SicHvsicdemuxTuple &tuple = msg->tuples[i];
        memcpy(pos, &tuple.state, 4);
        memcpy(pos + 4, &tuple.dlen, 4);
        pos += SIC_HVSICDEMUX_TUPLE_HEADER;
        if (tuple.dlen > 0)
            memcpy(pos, tuple.data, size_t(tuple.dlen));
        pos += tuple.dlen;
    }
    return 0;
}

static int deserialize(const unsigned char *buf, int len, SicHvsicdemuxMsg *msg)
{
    uint16_t total = 0;
    if (len >= SIC_HVSICDEMUX_HEADER)
        memcpy(&total, buf, sizeof total);
    if (len < SIC_HVSICDEMUX_HEADER || total > SIC_HVSICDEMUX_MSG_MAX || total != len) {
        DEMUX_DEBUG("sic_hvsicdemux_uds_serial:bad total length [%d]", int(total));
        return -1;
    }
    if (buf[2] != SIC_HVSICDEMUX_FORMAT) {
        DEMUX_DEBUG("sic_hvsicdemux_uds_serial: unknown format version [%d]", buf[2]);
        return -1;
    }
    const int count = buf[3];
    if (count > SIC_HVSICDEMUX_MAX_TUPLES) {
        DEMUX_DEBUG("sic_hvsicdemux_uds_serial: tuple counter exceed size [%d]", count);
        return -1;
    }
    const unsigned char *pos = buf + SIC_HVSICDEMUX_HEADER;
    const unsigned char *end = buf + total;
    for (int i = 0; i < count; i++) {
        if (end - pos < SIC_HVSICDEMUX_TUPLE_HEADER) {
            DEMUX_DEBUG("sic_hvsicdemux_uds_serial: tuple %d is cut short", i);
            return -1;
        }
        int state;
        uint32_t dlen;
        memcpy(&state, pos, 4);
        memcpy(&dlen, pos + 4, 4);
        pos += SIC_HVSICDEMUX_TUPLE_HEADER;
        if (dlen > uint32_t(SIC_HVSICDEMUX_MAX_DATA) || dlen > uint32_t(end - pos)) {
            DEMUX_DEBUG("sic_hvsicdemux_uds_serial: dlen size error [%u]", dlen);
            return -1;
        }
        if (sic_hvsicdemux_add_tuple(msg, state, int(dlen), pos) < 0)
            return -1;
        pos += dlen;
    }
    if (pos != end) {
        DEMUX_DEBUG("sic_hvsicdemux_uds_serial:bad total length [%d]", int(total));
        return -1;
    }
    return 0;
}

int sic_hvsicdemux_uds_serial(int direction, unsigned char *buf, int len, SicHvsicdemuxMsg *msg)
{
    const bool out = direction == SIC_HVSICDEMUX_SERIALIZE;
    if (!buf || !msg || len < 0 || (!out && direction != SIC_HVSICDEMUX_DESERIALIZE)) {
        DEMUX_DEBUG("sic_hvsicdemux_uds_serial: params error");
        return -1;
    }
    DEMUX_DEBUG("sic_hvsicdemux_uds_serial: %s data ", out ? "serialize" : "deserialize");
    if (out)
        return serialize(buf, len, msg);
    hvsicdemux__clear_tuples(msg);
    msg->version = SIC_HVSICDEMUX_FORMAT;
    if (deserialize(buf, len, msg) < 0) {
        hvsicdemux__clear_tuples(msg);
        return -1;
    }
    return 0;
}
