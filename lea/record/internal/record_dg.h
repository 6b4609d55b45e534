// The body of a record datagram, written apart from its sending so that it
// can be built and checked without a session.
#pragma once

#include "lea/record/nexal_record.h"

struct _NexalDatagram;

// Appends the visible count and the position (dd), then each field whose
// status is 0 or 2: attribute id, value type (mapped when a mapping is
// given) and dictionary id (ddd), then its value. A field that cannot be
// written does not stop the others; the result is then -1 with errno 16.
int nexalrecord__fill_dg(_NexalDatagram *dg, const nexalrecord *record, int position,
                         nexal_vt_mapping_t mapping);
