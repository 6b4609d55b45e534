// Opening a LEA session on a log file, suspending and resuming it, and the
// entity type through which the session layer reaches the client.
#include <cstdarg>
#include <cstdint>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "lea/client/internal/lea_client_state.h"
#include "lea/internal/lea_report.h"
#include "session/codec/dg.h"
#include "session/entity/lea_entity_types.h"
#include "session/session/nexal_session.h"

// The session layer finds the client's code in the LEA_CLIENT descriptor,
// filled before main: any program that opens a LEA session links this file.
static const bool client_type_filled =
    nexal_init_entity_type(LEA_CLIENT, LEA_CLIENT_TYPE_ID, "lea", lea_client_demultiplex_datagram,
                           lea_client_session_creator, lea_client_session_deletor, nullptr, nullptr, nullptr,
                           nullptr, lea_client_tags) == 0;

// How a file type names its file in the session request.
enum class selector { none, name, id };

// The comparison is unsigned, so types such as 0x80000002, which are negative as int, still fall
// inside the ranges.
static selector file_selector(int file_type)
{
    auto type = static_cast<uint32_t>(file_type);
    if (type == 0 || type == 7 || type == 8 || type == 103 || type == 104 ||
        (type >= 0x80000002 && type <= 0x80000004) || (type >= 0x80000102 && type <= 0x80000105))
        return selector::name;
    if (type == 1 || type == 4 || type == 100 || (type >= 0x80000112 && type <= 0x80000115))
        return selector::id;
    return selector::none;
}

// Appends the session request's items after mode and file type; false (with
// its debug line) when one is wrong or does not fit.
static bool request_items(_NexalDatagram *dg, int suspend, int file_type, va_list ap)
{
    // The va_arg calls must follow the order the header gives: the selector if there is one, then
    // the position, then the record number for LEA_AT_POS. A caller passing different types or
    // fewer arguments reads undefined values.
    switch (file_selector(file_type)) {
    case selector::name: {
        const char *name = va_arg(ap, const char *);
        if (!name) {
            lea__report("lea_new_session_e: no correct filename was given");
            return false;
        }
        if (dg_printf(dg, "s", name) != 0) {
            lea__report("lea_new_session_e: couldn't write the given filename to datagram");
            return false;
        }
        break;
    }
    case selector::id: {
        int id = va_arg(ap, int);
        // Negative ids are refused, so -1 cannot be sent as an id.
        if (id < 0) {
            lea__report("lea_new_session_e: no correct fileid was given");
            return false;
        }
        if (dg_printf(dg, "d", id) != 0) {
            TD_DEBUG_LINE(0, "lea_new_session_e: couldn't write the given fileid %d to dg", id);
            return false;
        }
        break;
    }
    case selector::none:
        break;
    }
    // Any non-negative position is written as given; only LEA_AT_POS makes another argument be
    // read.
    int position = va_arg(ap, int);
    if (position < 0) {
        lea__report("lea_new_session_e: no valid position was given");
        return false;
    }
    if (dg_printf(dg, "d", position) != 0) {
        lea__report("lea_new_session_e: couldn't write the position argument to dg");
        return false;
    }
    // For example, file type 1, LEA_AT_POS and record 500 give the body mode, 1, id, 2, 500, then
    // suspend.
    if (position == LEA_AT_POS) {
        int record = va_arg(ap, int);
        if (record < 0) {
            lea__report("lea_new_session_e: no valid LEA_AT_POS argument was given");
            return false;
        }
        if (dg_printf(dg, "d", record) != 0) {
            lea__report("lea_new_session_e: couldn't write the position number to dg");
            return false;
        }
    }
    // Suspend always comes last, after the optional items.
    if (dg_printf(dg, "d", suspend) != 0) {
        lea__report("lea_new_session_e: couldn't write the suspend info to dg");
        return false;
    }
    return true;
}

static _NexalSession *new_session(_NexalEntity *client, _NexalEntity *server, int suspend, int mode,
                                  int file_type, va_list ap)
{
    // These checks come before a session exists, so there is nothing to end on failure.
    if (!client) {
        lea__report("Lea_client wasn't initialized");
        return nullptr;
    }
    if (!server) {
        lea__report("Lea server wasn't initialized");
        return nullptr;
    }
    // Only the state is checked. A failed nexal_new_session shows up here as a null state.
    _NexalSession *session = nexal_new_session(client, server, NEXAL_COMM_ANY);
    lea_client_state *state = lea__client_state(session);
    if (!state) {
        lea__report("Unable to make session");
        return nullptr;
    }
    _NexalDatagram dg;
    // The request is built in the 65536-byte buffer held in the session's own state.
    dg_init(&dg, session, NEXAL_LEA_INIT, state->request, sizeof state->request);
    if (dg_printf(&dg, "dd", mode, file_type) != 0) {
        lea__report("lea_new_session_e: couldn't write the given mode and logtrack to dg");
        // Each failure after creation ends the session, so the caller never holds a session whose
        // request was not sent.
        nexal_end_session(session);
        return nullptr;
    }
    if (!request_items(&dg, suspend, file_type, ap)) {
        nexal_end_session(session);
        return nullptr;
    }
    // Only a negative send result counts as failure.
    if (nexal_send_datagram(session, &dg) < 0) {
        lea__report("Unable to send datagram in lea_start_client.");
        nexal_end_session(session);
        return nullptr;
    }
    return session;
}

_NexalSession *lea_new_session_e(_NexalEntity *client, _NexalEntity *server, int suspend, int mode,
                                 int file_type, ...)
{
    va_list ap;
    // The list is started here and consumed by new_session, which reads only as far as the file
    // type and position need.
    va_start(ap, file_type);
    _NexalSession *session = new_session(client, server, suspend, mode, file_type, ap);
    va_end(ap);
    return session;
}

_NexalSession *lea_new_session(_NexalEntity *client, _NexalEntity *server, int mode, int file_type, ...)
{
    va_list ap;
    va_start(ap, file_type);
    // The only difference between the two public openers is the suspend flag, 0 here and 1 below.
    _NexalSession *session = new_session(client, server, 0, mode, file_type, ap);
    va_end(ap);
    return session;
}

_NexalSession *lea_new_suspended_session(_NexalEntity *client, _NexalEntity *server, int mode, int file_type,
                                         ...)
{
    va_list ap;
    va_start(ap, file_type);
    _NexalSession *session = new_session(client, server, 1, mode, file_type, ap);
    va_end(ap);
    return session;
}

int lea_session_suspend(_NexalSession *session)
{
    // The body is empty. The result is only the send's; the server's answer arrives later as
    // SUSP_ACK through the demultiplexer.
    return nexal_send_simple_datagram(session, NEXAL_LEA_SUSP, nullptr, 0);
}

int lea_session_resume(_NexalSession *session)
{
    return nexal_send_simple_datagram(session, NEXAL_LEA_RESUME, nullptr, 0);
}

void lea_acknowledge_end(_NexalSession *session)
{
    // The send's result is dropped, so a failed send goes unnoticed by the caller.
    nexal_send_simple_datagram(session, NEXAL_LEA_END, nullptr, 0);
}
