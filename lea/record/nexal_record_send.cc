// Sending a record datagram on a session.
#include "lea/internal/lea_report.h"
#include "lea/record/internal/record_dg.h"
#include "session/codec/dg.h"
#include "session/session/nexal_session.h"

// The buffer size limits an encoded record to 65536 bytes. Any failure of nexalrecord__fill_dg is
// reported as a short write, whatever caused it.
int nexalrecord_send(nexalrecord *record, _NexalSession *session, int position, int dg_type,
                     nexal_vt_mapping_t mapping)
{
    if (!record) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexalrecord_send: invalid parameters specified");
        return -1;
    }
    char buffer[65536];
    _NexalDatagram dg;
    // dg writes into buffer, which lives on this stack frame, so the datagram must be sent before
    // the function returns; it cannot be kept.
    dg_init(&dg, session, dg_type, buffer, sizeof buffer);
    if (nexalrecord__fill_dg(&dg, record, position, mapping) < 0) {
        lea__fail(NEXAL_ERR_DG_SHORT_WRITE, "nexalrecord_send: failed to add fields to datagram");
        return -1;
    }
    // Gives back whatever nexal_send_datagram returns, success or failure, with no report of its
    // own.
    return nexal_send_datagram(session, &dg);
}
