// The client's demultiplexer: every datagram the server sends on a client
// session, by its type. The result decides the session's fate: 0 keeps it,
// anything else ends it.
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "lea/adaptor/lea_filter_local.h"
#include "lea/client/internal/lea_client_state.h"
#include "lea/internal/lea_report.h"
#include "session/codec/dg.h"
#include "session/session/nexal_session_record.h"

// The session id is narrowed to int only for the debug lines.
static int session_id(const _NexalSession *session)
{
    return static_cast<int>(session->id);
}

// The entity keeps its handlers untyped. This cast fits only the tags whose handler takes just the
// session: EOF, switch, suspend, resume, log-track and collected log files.
static lea_session_handler session_handler(_NexalSession *session, int32_t tag)
{
    return reinterpret_cast<lea_session_handler>(lea__client_handler(session, tag));
}

int lea__client_dict(_NexalSession *session, _NexalDatagram *dg)
{
    lea_dict *dict = nullptr;
    // A result of -2 means memory ran out: the dictionary is dropped and the session goes on. Any
    // other non-zero result means a malformed body, which ends the session.
    int decoded = lea__dg2dict(dg, &dict);
    if (decoded == -2)
        return 0; // out of memory: the dictionary is skipped, the session goes on
    if (decoded != 0)
        return -1;
    // These are read before lea_get_dict, which frees a dictionary it does not keep, so dict must
    // not be read after that call.
    int id = dict->id, type = dict->type, count = dict->count;
    // A dictionary that is not kept is freed by lea_get_dict.
    bool kept = lea_get_dict(session, dict) == 0;
    // New attribute names: the local filter's rulebase is resolved again.
    nexal_filter_rulebase *rulebase = lea__client_state(session)->filter.generic_rulebase;
    // Only a kept dictionary 0 (the attribute names) makes the installed local rulebase resolve
    // again. A failure there is only reported, and the session continues.
    if (kept && id == 0 && rulebase && lea_filter_do_rulebase_resolve_and_set(session, rulebase) != 0)
        lea__report("lea_dg2dict: failed to re-resolve attributes on rulebae");
    TD_DEBUG_LINE(0, "client: got DICT %d session %d", id, session_id(session));
    auto handler = reinterpret_cast<lea_dict_handler>(lea__client_handler(session, LEA_DICT_HANDLER));
    if (!handler)
        return 0;
    // The handler's result is returned as is, so any non-zero result ends the session, but only -1
    // is reported.
    int rc = handler(session, id, type, count);
    if (rc == -1)
        lea__report(
            "lea_client_demultiplex_datagram: an error occured in the dictionary handler, ending session");
    return rc;
}

// The end of the file and a switch to another file carry the descriptor
// of the file; the read's result and the handler's are combined.
static int descriptor_and_handler(_NexalSession *session, _NexalDatagram *dg, int32_t tag, const char *error)
{
    // The read's result is ORed with the handler's. Read 0 and handler -1 give -1, which is
    // reported. Read 0 and handler 1 give 1, which ends the session without a report. A -1 from
    // either side stays -1.
    int rc = lea_dg2logdesc(dg, session);
    if (lea_session_handler handler = session_handler(session, tag))
        rc |= handler(session);
    if (rc == -1)
        lea__report(error);
    return rc;
}

static int filter_answer(_NexalSession *session, _NexalDatagram *dg)
{
    TD_DEBUG_LINE(0, "client: got FILTER QUERY RESPONSE for session %d", session_id(session));
    auto handler =
        reinterpret_cast<lea_filter_ack_handler>(lea__client_handler(session, LEA_FILTER_ACK_HANDLER));
    // Without a handler the body is not even read, so a malformed answer goes unnoticed.
    if (!handler)
        return 0;
    int32_t rulebase_id = 0, action = 0, result = 0;
    // The body holds three ints: rulebase id, filter action and result.
    if (dg_scanf(dg, "ddd", &rulebase_id, &action, &result) != 0) {
        lea__report("lea_client_demultiplex_datagram: failed to deserialize filter query response datagram");
        return -1;
    }
    return handler(session, rulebase_id, action, result);
}

static int acknowledged(_NexalSession *session, int32_t tag, const char *line)
{
    lea__report(line);
    lea_session_handler handler = session_handler(session, tag);
    // A missing handler keeps the session.
    return handler ? handler(session) : 0;
}

int lea_client_demultiplex_datagram(_NexalSession *session, _NexalDatagram *dg)
{
    // A session without client state cannot be served, so it ends at once.
    if (!lea__client_state(session))
        return -1;
    int type = dg_get_datagram_type(dg);
    switch (type) {
    case NEXAL_LEA_RECORD:
        return lea__client_record(session, dg);
    case NEXAL_LEA_DICT:
        return lea__client_dict(session, dg);
    case NEXAL_LEA_OK: {
        // The descriptor is only stored; no handler exists for this answer.
        int rc = lea_dg2logdesc(dg, session);
        TD_DEBUG_LINE(0, "client: got OK for session %d", session_id(session));
        return rc;
    }
    case NEXAL_LEA_EOF:
        TD_DEBUG_LINE(0, "client: got EOF session %d", session_id(session));
        return descriptor_and_handler(session, dg, LEA_EOF_HANDLER,
                                      "An error occured in the EOF handler, ending session");
    case NEXAL_LEA_SWITCHED:
        lea__report("client: got logfile switched");
        return descriptor_and_handler(session, dg, LEA_SWITCH_HANDLER,
                                      "An error occured in the switch handler, ending session");
    case NEXAL_LEA_END:
        TD_DEBUG_LINE(0, "client: got END session %d", session_id(session));
        TD_DEBUG_LINE(0, "ENDING session %d", session_id(session));
        // END and DROP both return 1, which ends the session normally. The client sends nothing
        // back here.
        return 1;
    case NEXAL_LEA_DROP:
        TD_DEBUG_LINE(0, "client:  got DROP session %d", session_id(session));
        TD_DEBUG_LINE(0, "DROP session %d", session_id(session));
        return 1;
    case NEXAL_LEA_SUSP_ACK:
        return acknowledged(session, LEA_SUSPEND_HANDLER, "client: got SUSPEND ACK");
    case NEXAL_LEA_RESUME_ACK:
        return acknowledged(session, LEA_RESUME_HANDLER, "client: got RESUME ACK");
    case NEXAL_LEA_FILTER_ACK:
        return filter_answer(session, dg);
    case NEXAL_LEA_LOGTRACK:
        return lea__client_logtrack(session, dg);
    case NEXAL_LEA_COLL_LOGFILES:
        return lea__client_coll_logfiles(session, dg);
    default:
        TD_DEBUG_LINE(0, "Bad datagram type %d", type);
        // An unknown type gets its own result, -2, so the session layer can tell it from a
        // failure.
        return -2;
    }
}
