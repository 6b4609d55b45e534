// The datagram header: filling it, and its fields in host order.
#include <cstring>

#include "base/util/byte_reader.h"
#include "session/codec/internal/dg_internal.h"
#include "session/internal/session_id.h"

// Writes all 12 header bytes big-endian: total at 0 to 3, the bytes 1 and 1 at 4 and 5, type at 6
// and 7, and the session id at 8 to 11, or 0 when there is no session. The type is cast without a
// range check, so 0x10005 is stored as 5.
void dg__fill_header(_NexalDatagram *dg, const _NexalSession *session, int type, uint32_t total)
{
    dg__put_be32(dg->header, total);
    dg->header[4] = 1;
    dg->header[5] = 1;
    dg__put_be16(dg->header + 6, static_cast<uint16_t>(type));
    dg__put_be32(dg->header + 8, session ? nexal__session_id(session) : 0);
}

// The header's fields are read through the bounded reader like the body's:
// total length (4), version (2), type (2), session id (4).
static hvByteReader header_from(const _NexalDatagram *dg, size_t offset)
{
    // Every field offset used here (0, 6, 8) lies inside the header, so the skip below always
    // lands on the field's first byte and the next take reads it.
    hvByteReader r = hvreader_over(dg->header, DG_HEADER_LEN);
    const unsigned char *skipped;
    hvreader_take_bytes(&r, offset, &skipped);
    return r;
}

// Gives 0 to 65535 as stored, or -1 for a null datagram, so a caller can tell a missing datagram
// from any type.
int dg_get_datagram_type(const _NexalDatagram *dg)
{
    if (!dg)
        return -1;
    hvByteReader r = header_from(dg, 6);
    uint16_t type = 0;
    hvreader_take_be16(&r, &type);
    return type;
}

// A 32-bit field of the header; 0 without a datagram.
static uint32_t header_word(const _NexalDatagram *dg, size_t offset)
{
    if (!dg)
        return 0;
    hvByteReader r = header_from(dg, offset);
    uint32_t word = 0;
    hvreader_take_be32(&r, &word);
    return word;
}

uint32_t dg_get_session_id(const _NexalDatagram *dg)
{
    return header_word(dg, 8);
}

uint32_t dg_get_total_length(const _NexalDatagram *dg)
{
    return header_word(dg, 0);
}

// The two version bytes are read directly rather than through the reader; a header made by
// dg__fill_header gives 1 and 1.
int dg_get_version(const _NexalDatagram *dg, int *first, int *second)
{
    if (!dg || !first || !second)
        return -1;
    *first = dg->header[4];
    *second = dg->header[5];
    return 0;
}

const unsigned char *dg_get_header(const _NexalDatagram *dg)
{
    return dg ? dg->header : nullptr;
}

int dg_set_datagram_type(_NexalDatagram *dg, int type)
{
    // Only 0 to 0xFFFF is taken, so dg_get_datagram_type returns exactly the value set here.
    if (!dg || type < 0 || type > 0xFFFF)
        return -1;
    dg__put_be16(dg->header + 6, static_cast<uint16_t>(type));
    return 0;
}

int dg_set_session_id(_NexalDatagram *dg, uint32_t session_id)
{
    if (!dg)
        return -1;
    dg__put_be32(dg->header + 8, session_id);
    return 0;
}

int dg_set_header(_NexalDatagram *dg, const void *bytes, int length)
{
    if (!dg || !bytes || length != DG_HEADER_LEN)
        return -1;
    memcpy(dg->header, bytes, DG_HEADER_LEN);
    return 0;
}

int dg_set_received_body(_NexalDatagram *dg, void *body, int length)
{
    // Only a datagram whose grow_step is 0 takes a received body, and a null body is allowed only
    // with length 0.
    if (!dg || dg->grow_step != 0 || length < 0 || (!body && length > 0))
        return -1;
    // The header must already announce this body: with a 12-byte header, a total of 112 accepts
    // exactly 100 body bytes. The cast is exact because length is known to be non-negative here.
    if (dg_get_total_length(dg) != static_cast<uint32_t>(length) + DG_HEADER_LEN)
        return -1;
    dg->body = static_cast<char *>(body);
    dg->length = length;
    dg->capacity = length;
    // The cursor starts at 0 so that reads begin at the body's first byte.
    dg->cursor = 0;
    return 0;
}
