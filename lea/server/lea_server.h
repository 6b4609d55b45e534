// The server end of LEA: the entity type LEA_SERVER through which an
// application serves logs. The application makes a server entity with its
// handlers (nexal_init_entity with the tags below) and starts it
// (nexal_start_server); each client's session request then reaches the
// session-request handler, and a record pump asks the send-one-record
// handler for records in bursts while the session is not suspended. The
// application answers with the calls below: the log-file descriptor,
// records, the end of the file, a log switch and the end of the session;
// log tracking and collected log files go with lea/tracking/.
//
// The connection's signals (its output has drained, so the pump goes on)
// and the log-tracking and collected-log-files notifications reach a
// session only once the application has given it its opaque
// (_nexal_get_session_opaque_ptr), which it usually does in the
// session-request handler; until then the pump runs only on requests.
//
// What a client may ask, and what the server does:
//   NEXAL_LEA_INIT     the session-request handler, then the pump
//   NEXAL_LEA_SUSP     the pump stops; answered with NEXAL_LEA_SUSP_ACK
//   NEXAL_LEA_RESUME   answered with NEXAL_LEA_RESUME_ACK, then the pump
//   NEXAL_LEA_FILTER   the filter-request handler; answered with
//                      NEXAL_LEA_FILTER_ACK (rulebase id, action, result)
#pragma once

#include <cstdint>

struct _NexalSession;
struct _NexalEntity;
struct _NexalDatagram;
struct nexalrecord;
struct nexal_filter_rulebase;

// Handler tags of a server entity; each is followed by its handler.
enum : int32_t {
    LEA_SERVER_REQUEST_HANDLER = 0x10501,       // lea_server_request_handler
    LEA_SERVER_END_HANDLER = 0x10502,           // lea_server_session_handler, when the session goes
    LEA_SERVER_SEND_RECORD_HANDLER = 0x10503,   // lea_server_session_handler, see the results below
    LEA_SERVER_LOGTRACK_HANDLER = 0x10504,      // lea_server_session_handler
    LEA_SERVER_COLL_LOGFILES_HANDLER = 0x10506, // lea_server_session_handler
    LEA_SERVER_FILTER_HANDLER = 0x10507,        // lea_server_filter_handler
};

// Results of the send-one-record handler.
enum : int {
    LEA_SERVER_RECORD_SENT = 1, // counts toward the 51 sends of a burst
    LEA_SERVER_NOTHING_NOW = 2, // counts toward the 50 idle calls of a burst
    LEA_SERVER_CALL_AGAIN = 3,  // counts toward neither
    // -1 or any other value ends the burst.
};

// Signals of a server session, passed with nexal_entity_notify.
enum : int {
    LEA_SERVER_SIG_LOGTRACK = 0x20504,      // calls the log-tracking handler
    LEA_SERVER_SIG_COLL_LOGFILES = 0x20505, // calls the collected-log-files handler
};

// A client's session request. The name (for file types that name the file)
// points into the request and lives only during the call; it is null and
// the id 0 when the file type does not give them, the record number 0
// unless the position is 2. 0 accepts; any other result ends the session.
typedef int (*lea_server_request_handler)(_NexalSession *session, int mode, int file_type, const char *name,
                                          int file_id, int position, int record);
typedef int (*lea_server_session_handler)(_NexalSession *session);
// A filter registration (with its rulebase, which the handler may keep by
// taking a reference) or withdrawal (null rulebase). 0 accepts; the result
// is the answer's.
typedef int (*lea_server_filter_handler)(_NexalSession *session, nexal_filter_rulebase *rulebase, int action,
                                         int rulebase_id);

// The milliseconds the pump waits after a burst of idle calls; below 1
// means no wait of the application's own, and the pump then waits 100 ms.
// 0, or -1 for a null session.
int lea_server_set_filter_timeout(_NexalSession *session, int timeout_ms);

// The record pump: asks the send-one-record handler for records until it
// has sent 51 (the next burst follows when the connection's output has
// drained), made 50 idle calls (the next burst is scheduled after the
// filter time-out) or returned another result. 0 when a burst limit was
// reached or the handler returned -1, else -1; 0 at once while the
// session is suspended, -1 once it is ending.
int lea_send_50_records(_NexalSession *session);

// Appends the log-file descriptor (d file id, s file name); 0 or -1.
int lea_logdesc2dg(_NexalSession *session, _NexalDatagram *dg, const char *file_name, int file_id);
// Send NEXAL_LEA_OK, NEXAL_LEA_EOF or NEXAL_LEA_SWITCHED with the
// descriptor, built over the caller's buffer. The end of the file goes
// once: nothing is sent while *sent is set, which a working send sets. A
// switch (unless skipped) also tells the entity's sessions to send their
// collected log files. The send's result (0 when nothing was to be sent),
// or -1 for a missing argument.
int lea_acknowledge_ok(_NexalSession *session, char *buffer, int capacity, const char *file_name,
                       int file_id);
int lea_acknowledge_eof(_NexalSession *session, int *sent, char *buffer, int capacity, const char *file_name,
                        int file_id);
int lea_acknowledge_file_switched(_NexalSession *session, int skip, char *buffer, int capacity,
                                  const char *file_name, int file_id);
// Sends NEXAL_LEA_END and ends the session; the pump stops.
void lea_server_end_session(_NexalSession *session);
// Sends a generic record as a NEXAL_LEA_RECORD at the position; 0 or -1.
int learecord_send(nexalrecord *record, _NexalSession *session, int position);

// Ask the sessions of the entity (or of the session's own entity) to send
// their log tracking or collected log files, through their handlers.
void lea_acknowledge_logtrack_send(_NexalEntity *entity);
void lea_acknowledge_coll_logfiles_ent(_NexalEntity *entity);
void lea_acknowledge_coll_logfiles(_NexalSession *session);

// The entity type's calls, for the session layer.
int lea_server_session_creator(_NexalSession *session);
int lea_server_session_deletor(_NexalSession *session);
// 0 keeps the session; -1 on failure, -2 for a datagram type the server
// does not take, or the session-request handler's refusal.
int lea_server_demultiplex_datagram(_NexalSession *session, _NexalDatagram *dg);
int lea_server_event_handler(_NexalSession *session, int signo);
