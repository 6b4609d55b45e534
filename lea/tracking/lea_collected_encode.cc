// The server side of collected log files: writing a table's body and
// sending it.
#include <cstdlib>

#include "base/container/lst.h"
#include "lea/client/lea_client.h"
#include "lea/internal/lea_report.h"
#include "lea/server/internal/lea_server_state.h"
#include "lea/tracking/lea_collected.h"
#include "lea/value/lea_value_ex.h"
#include "session/codec/dg.h"
#include "session/session/nexal_session.h"

// Returns 0 on success and -1 when the write fails. It returns -2 for a null slot or for a type
// other than 5, 8, 13 or 14: a null value switches on type 0 and falls to the default case.
static int write_value(_NexalDatagram *dg, const lea_value_ex *value)
{
    switch (value ? value->type : 0) {
    case 5:
    case 13:
        return dg_printf(dg, "d", value->value.i32) == 0 ? 0 : -1;
    case 8:
        return dg_printf(dg, "a", value->value.addr) == 0 ? 0 : -1;
    case 14:
        // The text goes from the value itself, whatever its length.
        return dg_printf(dg, "s", value->value.text ? value->value.text : "") == 0 ? 0 : -1;
    default:
        return -2;
    }
}

// The descriptors, then every value of every entry.
static int write_table(_NexalDatagram *dg, leacol_log *table)
{
    // Both counts come from the list lengths, so they always match what follows. The decoder
    // checks them against the bytes that remain.
    if (dg_printf(dg, "dd", lst_nelements(table->fld_descs), lst_nelements(table->entries)) != 0) {
        lea__report("leacol_log_send: dg_printf failed");
        return -1;
    }
    for (lst_node_t *node = lst_first(table->fld_descs); node; node = lst_next(node)) {
        const auto *desc = static_cast<const leacol_log_fld_desc *>(lst_data(node));
        if (dg_printf(dg, "ds", desc->type, desc->name) != 0) {
            lea__report("leacol_log_send: dg_printf failed");
            return -1;
        }
    }
    for (lst_node_t *node = lst_first(table->entries); node; node = lst_next(node)) {
        const auto *entry = static_cast<const leacol_log_entry *>(lst_data(node));
        // The decoder reads one value per field descriptor, so the body stays readable only while
        // each entry's count equals the number of descriptors.
        for (int32_t i = 0; i < entry->count; ++i) {
            int rc = write_value(dg, entry->values[i]);
            // An unsupported type is kept apart from a write failure so it can set
            // NEXAL_ERR_SESSION_CLOSED instead of only being reported.
            if (rc == -2) {
                lea__fail(NEXAL_ERR_SESSION_CLOSED, "leacol_logs_create_buff: unsupported lea_vt");
                return -1;
            }
            if (rc != 0) {
                lea__report("leacol_logs_create_buff: dg_printf failed");
                return -1;
            }
        }
    }
    return 0;
}

int leacol_logs_create_buff(_NexalSession *session, leacol_log *table, char *buffer, int capacity,
                            int *length)
{
    if (!table || !buffer || !length) {
        lea__fail(NEXAL_ERR_NULL_ARG, "leacol_logs_create_buff: received a NULL parameter");
        return -1;
    }
    _NexalDatagram dg;
    // The body is written into the caller's fixed buffer. When the table does not fit, dg_printf
    // fails, -1 is returned and *length is not touched.
    dg_init(&dg, session, NEXAL_LEA_COLL_LOGFILES, buffer, capacity);
    if (write_table(&dg, table) != 0)
        return -1;
    *length = dg.length;
    return 0;
}

int leacol_logs_init_buff(_NexalSession *session, leacol_log *table, char **body, int step, int *length)
{
    if (!table || !body || !length) {
        lea__fail(NEXAL_ERR_NULL_ARG, "leacol_logs_create_buff: received a NULL parameter");
        // Even on a null argument the caller's old body is released and cleared, as the
        // declaration promises.
        if (body) {
            free(*body);
            *body = nullptr;
        }
        return -1;
    }
    _NexalDatagram dg;
    // step is both the first size and each growth step: with a step of 512, the body starts at 512
    // bytes and grows 512 at a time.
    if (dg_init_with_realloc(&dg, session, NEXAL_LEA_COLL_LOGFILES, step, step) != 0)
        return -1;
    // On failure only the new growable body is released; *body keeps its old value.
    if (write_table(&dg, table) != 0) {
        dg_destroy(&dg);
        return -1;
    }
    // The old body is freed only once the new one is complete, so a failed write leaves the
    // caller's body usable.
    free(*body);
    *body = dg.body;
    *length = dg.length;
    return 0;
}

void leacol_logs_free_buff(char *body)
{
    // The release for bodies that leacol_logs_init_buff stores in *body.
    free(body);
}

int leacol_logs_send_buff(_NexalSession *session, const char *body, int length)
{
    if (!session || !body) {
        lea__fail(NEXAL_ERR_NULL_ARG, "leacol_logs_send_buff: received a NULL parameter");
        return -1;
    }
    lea_server_state *state = lea__server_state(session);
    // A client of the old kind gets 0 with nothing sent, so the server's send still counts as a
    // success. When the session has no server state, nothing is skipped.
    if (state && state->old_client) {
        lea__report("leacol_logs_send_buff: not sending collection information; client is of old version");
        return 0;
    }
    if (nexal_session_is_closed(session)) {
        lea__fail(NEXAL_ERR_SESSION_CLOSED,
                  "leacol_logs_send_buff: cannot send col_log, session is scheduled to end");
        return -1;
    }
    _NexalDatagram dg;
    // The datagram wraps the given bytes instead of building a new body, so length must be the one
    // that create_buff or init_buff returned.
    dg_create(&dg, session, NEXAL_LEA_COLL_LOGFILES, const_cast<char *>(body), length);
    if (nexal_send_datagram(session, &dg) != 0) {
        // A send failure sets NEXAL_ERR_UNKNOWN; nothing is reported.
        nexal_set_errno(NEXAL_ERR_UNKNOWN);
        return -1;
    }
    return 0;
}
