// Calls shared by the sources of the datagram codec.
#pragma once

#include <cstdint>

#include "session/codec/dg.h"

inline void dg__put_be16(unsigned char *p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

inline void dg__put_be32(unsigned char *p, uint32_t v)
{
    dg__put_be16(p, static_cast<uint16_t>(v >> 16));
    dg__put_be16(p + 2, static_cast<uint16_t>(v));
}

// Writes the whole header: total length, version 1.1, type, session id.
void dg__fill_header(_NexalDatagram *dg, const _NexalSession *session, int type, uint32_t total);

// Gives the n bytes at the cursor and moves past them (nexal_errno 15 when
// fewer remain).
int dg__take(_NexalDatagram *dg, int n, char **at);

// The D item: a count, then that many int items.
int dg__add_int_arr(_NexalDatagram *dg, int count, const int *values);
int dg__get_int_arr(_NexalDatagram *dg, int *count, int *values);
