// The per-session state of a LEA server session and the calls its sources
// share.
#pragma once

#include <cstdint>

#include "lea/server/lea_server.h"
#include "session/entity/nexal_entity.h"

struct lea_server_state {
    int32_t ending;         // 1 once the application ended the session
    int32_t suspended;      // the client's suspend flag
    int32_t no_logtrack;    // 1: the client takes no log tracking
    int32_t old_client;     // 1: its request had no suspend flag
    int32_t filter_timeout; // ms the pump waits after an idle burst
};

// A session request as read from NEXAL_LEA_INIT.
struct lea_server_request {
    int32_t mode;
    int32_t file_type;
    const char *name; // into the datagram; null when the file type gives none
    int32_t file_id;
    int32_t position;
    int32_t record; // for position 2
    int32_t suspend;
    bool old_client; // the request ended before the suspend flag
};

// The state of a session of a LEA server entity, or null for any other
// session.
lea_server_state *lea__server_state(_NexalSession *session);
// The handler the session's own entity keeps under a server tag, or null.
NexalTypeHook lea__server_handler(_NexalSession *session, int32_t tag);

// Removes a scheduled run of the session's pump.
void lea__server_cancel_pump(_NexalSession *session);

// Reads a session request; 0, or -1 when an item the file type and the
// position ask for is missing.
int lea__server_read_request(_NexalDatagram *dg, lea_server_request *request);
// NEXAL_LEA_FILTER: the handler's verdict is sent back; 0, or -1 when the
// request cannot be read or the answer not sent.
int lea__server_filter(_NexalSession *session, _NexalDatagram *dg);
