// What a server application sends on a session: the log-file descriptor,
// records, the end of the file, a log switch and the end of the session;
// and the notifications that ask its sessions for log tracking and
// collected log files. Also the entity type through which the session
// layer reaches the server's code.
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "lea/adaptor/lea_filter_vt.h"
#include "lea/client/lea_client.h"
#include "lea/internal/lea_report.h"
#include "lea/record/nexal_record.h"
#include "lea/server/internal/lea_server_state.h"
#include "session/codec/dg.h"
#include "session/entity/lea_entity_types.h"
#include "session/session/nexal_session.h"
#include "session/session/nexal_session_record.h"

// The session layer finds the server's code in the LEA_SERVER descriptor,
// filled before main: any program that answers a LEA session links this
// file through the calls it answers with.
static const bool server_type_filled =
    nexal_init_entity_type(LEA_SERVER, LEA_SERVER_TYPE_ID, "lea", lea_server_demultiplex_datagram,
                           lea_server_session_creator, lea_server_session_deletor, lea_server_event_handler,
                           nullptr, nullptr, nullptr, lea_server_tags) == 0;

int lea_logdesc2dg(_NexalSession *, _NexalDatagram *dg, const char *file_name, int file_id)
{
    int rc = dg_printf(dg, "ds", file_id, file_name);
    if (rc != 0)
        lea__report("lea_logdesc2dg: couldn't transfer lea_logdesc information");
    return rc;
}

// Builds a descriptor datagram of the type over the buffer and sends it;
// failure_line is written when the send fails.
static int send_descriptor(_NexalSession *session, int type, char *buffer, int capacity,
                           const char *file_name, int file_id, const char *failure_line)
{
    _NexalDatagram dg;
    dg_init(&dg, session, type, buffer, capacity);
    if (lea_logdesc2dg(session, &dg, file_name, file_id) != 0)
        return -1;
    int rc = nexal_send_datagram(session, &dg);
    if (rc != 0)
        lea__report(failure_line);
    return rc;
}

int lea_acknowledge_ok(_NexalSession *session, char *buffer, int capacity, const char *file_name, int file_id)
{
    if (!buffer || !file_name)
        return -1;
    return send_descriptor(session, NEXAL_LEA_OK, buffer, capacity, file_name, file_id,
                           "Unable to send datagram in lea_acknowledge_ok");
}

int lea_acknowledge_eof(_NexalSession *session, int *sent, char *buffer, int capacity, const char *file_name,
                        int file_id)
{
    if (!sent || !buffer || !file_name)
        return -1;
    if (*sent)
        return 0;
    TD_DEBUG_LINE(0, "Reached eof %s", file_name);
    if (send_descriptor(session, NEXAL_LEA_EOF, buffer, capacity, file_name, file_id,
                        "Unable to send datagram in lea_acknowledge_eof") == 0)
        *sent = 1;
    return 0;
}

int lea_acknowledge_file_switched(_NexalSession *session, int skip, char *buffer, int capacity,
                                  const char *file_name, int file_id)
{
    int rc = 0;
    if (!skip) {
        if (!buffer || !file_name)
            return -1;
        lea__report("Log file was switched");
        rc = send_descriptor(session, NEXAL_LEA_SWITCHED, buffer, capacity, file_name, file_id,
                             "Unable to send datagram in lea_acknowledge_ok");
    }
    // The new file changes what the server has collected.
    lea_acknowledge_coll_logfiles(session);
    return rc;
}

void lea_server_end_session(_NexalSession *session)
{
    if (lea_server_state *state = lea__server_state(session))
        state->ending = 1;
    if (nexal_send_simple_datagram(session, NEXAL_LEA_END, nullptr, 0) != 0)
        lea__report("Unable to send datagram in lea_server_end_session");
    TD_DEBUG_LINE(0, "lea_server_end_session: ending session %d",
                  session ? static_cast<int>(session->id) : 0);
    nexal_end_session(session);
}

int learecord_send(nexalrecord *record, _NexalSession *session, int position)
{
    return nexalrecord_send(record, session, position, NEXAL_LEA_RECORD, lea_filter_vt_nexal_to_lea);
}

void lea_acknowledge_logtrack_send(_NexalEntity *entity)
{
    nexal_entity_notify(entity, LEA_SERVER_SIG_LOGTRACK);
}

void lea_acknowledge_coll_logfiles_ent(_NexalEntity *entity)
{
    nexal_entity_notify(entity, LEA_SERVER_SIG_COLL_LOGFILES);
}

void lea_acknowledge_coll_logfiles(_NexalSession *session)
{
    nexal_entity_notify(nexal_get_own_entity(session), LEA_SERVER_SIG_COLL_LOGFILES);
}
