// The record of a connection's handshake input: one tuple per handler call.
#include <cstdlib>
#include <cstring>

#include "base/debug/debug_gate.h"
#include "sic/handover/internal/hvsicdemux_record.h"
#include "sic/handover/sic_handover.h"

#define DEMUX_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

SicHvsicdemuxMsg *sic_hvsicdemux_uds_msg_data_init()
{
    // calloc leaves count, index and every data pointer zero, so clearing or freeing a fresh
    // record frees nothing.
    auto *msg = static_cast<SicHvsicdemuxMsg *>(calloc(1, sizeof(SicHvsicdemuxMsg)));
    if (!msg) {
        DEMUX_DEBUG("sic_hvsicdemux_uds_msg_data_init: memory allocation failed");
        return nullptr;
    }
    // An empty record serialises to just its 4-byte header.
    msg->total_len = SIC_HVSICDEMUX_HEADER;
    msg->version = SIC_HVSICDEMUX_FORMAT;
    return msg;
}

int sic_hvsicdemux_add_tuple(SicHvsicdemuxMsg *msg, int state, int dlen, const void *data)
{
    // Lengths run from 0 to 257, one SIC name with its NUL.
    if (!msg || dlen < 0 || dlen > SIC_HVSICDEMUX_MAX_DATA) {
        DEMUX_DEBUG("sic_hvsicdemux_add_tuple: params error sum_dat=%p state=%d dlen=%d data=%p",
                    static_cast<void *>(msg), state, dlen, data);
        return -1;
    }
    if (!data && dlen > 0) {
        DEMUX_DEBUG("sic_hvsicdemux_add_tuple: data is null (data length = %d)", dlen);
        return -1;
    }
    // An eighth tuple is refused and the record stays as it was.
    if (msg->count >= SIC_HVSICDEMUX_MAX_TUPLES) {
        DEMUX_DEBUG("sic_hvsicdemux_add_tuple:tuple indexing exceeded [%d>%d]", msg->count + 1,
                    int(SIC_HVSICDEMUX_MAX_TUPLES));
        return -1;
    }
    // A tuple without input keeps a null data pointer and allocates nothing.
    unsigned char *copy = nullptr;
    if (dlen > 0) {
        copy = static_cast<unsigned char *>(malloc(size_t(dlen)));
        if (!copy) {
            DEMUX_DEBUG("sic_hvsicdemux_add_tuple: allocation error");
            return -1;
        }
        memcpy(copy, data, size_t(dlen));
    }
    // count grows only after the copy succeeded, so a failed allocation leaves the record
    // unchanged.
    SicHvsicdemuxTuple &tuple = msg->tuples[msg->count++];
    tuple.state = state;
    tuple.dlen = dlen;
    tuple.data = copy;
    // Each tuple adds 8 + dlen; the fullest record, 4 + 7 × 265 = 1859, stays within uint16_t and
    // below 4096.
    msg->total_len = uint16_t(msg->total_len + SIC_HVSICDEMUX_TUPLE_HEADER + dlen);
    return 0;
}

int sic_hvsicdemux_get_next_tuple(SicHvsicdemuxMsg *msg, SicHvsicdemuxTuple **tuple)
{
    if (!msg || !tuple || msg->index >= msg->count) {
        DEMUX_DEBUG("sic_hvsicdemux_get_next_tuple: params error");
        return -1;
    }
    *tuple = &msg->tuples[msg->index++];
    // With two tuples, the first call moves index to 1 and returns 1, the second moves it to 2 and
    // returns 0, and a third returns -1; only clearing resets index.
    return msg->index < msg->count ? 1 : 0;
}

void hvsicdemux__clear_tuples(SicHvsicdemuxMsg *msg)
{
    for (int i = 0; i < msg->count; i++)
        free(msg->tuples[i].data);
    // Zeroing after the frees leaves no stale pointers for a later clear or free; version is kept.
    memset(msg->tuples, 0, sizeof msg->tuples);
    msg->count = 0;
    msg->index = 0;
    msg->total_len = SIC_HVSICDEMUX_HEADER;
}

void sic_hvsicdemux_uds_free(SicHvsicdemuxMsg **msg)
{
    if (!msg || !*msg)
        return;
    hvsicdemux__clear_tuples(*msg);
    free(*msg);
    *msg = nullptr;
}
