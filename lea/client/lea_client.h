// The LEA client: the entity type LEA_CLIENT through which an application
// reads a log server's logs. The application makes a client entity with its
// handlers (nexal_init_entity with the tags below), opens one session per
// log file with lea_new_session or lea_new_suspended_session, and from then
// on the client decodes what the server sends and calls the handlers on the
// session's event loop: the log-file descriptor, dictionaries, records, end
// of file, log switch, suspend and resume answers and filter answers.
//
// Every record reaches the record handler as a lea_record_type with an
// attribute permutation. The record, its fields, their texts and UUIDs and
// the permutation belong to the library and live until the handler returns.
//
// LEA value types (lea_vt) of record fields, and what the value holds:
//   1 rule action, 2 interface number, 3, 4, 5, 9, 12 integers,
//   13 time (seconds since 1970), 15 bit mask, 16 duration (seconds): i32
//   6 byte, 7 IP protocol number: byte
//   8 IPv4 address: addr, network order
//   10, 11 port: port, network order
//   14, 18-23 texts: text
//   17 16-bit integer: u16
//   24 UUID: uuid
//   25 IPv6 address: bytes, network order
#pragma once

#include <cstdint>

struct _NexalSession;
struct _NexalEntity;
struct _NexalDatagram;
struct nexal_uuid;

// LEA datagram types (C->S client to server, S->C server to client).
enum : int {
    NEXAL_LEA_INIT = 0x402,          // C->S the session request
    NEXAL_LEA_END = 0x406,           // both, empty
    NEXAL_LEA_DROP = 0x407,          // S->C, not read
    NEXAL_LEA_SUSP = 0x40a,          // C->S, empty
    NEXAL_LEA_SUSP_ACK = 0x40b,      // S->C, empty
    NEXAL_LEA_RESUME = 0x40c,        // C->S, empty
    NEXAL_LEA_FILTER = 0x40f,        // C->S a filter registration or withdrawal
    NEXAL_LEA_OK = 0x503,            // S->C the log-file descriptor: d file id, s file name
    NEXAL_LEA_DICT = 0x504,          // S->C a dictionary
    NEXAL_LEA_RECORD = 0x505,        // S->C a record
    NEXAL_LEA_EOF = 0x508,           // S->C the log-file descriptor
    NEXAL_LEA_SWITCHED = 0x509,      // S->C the descriptor of the new file
    NEXAL_LEA_RESUME_ACK = 0x50d,    // S->C, empty
    NEXAL_LEA_LOGTRACK = 0x50e,      // S->C a piece of the log-file list
    NEXAL_LEA_FILTER_ACK = 0x510,    // S->C d rulebase id, d filter action, d result
    NEXAL_LEA_COLL_LOGFILES = 0x511, // S->C the collected log files
};

// Handler tags of a client entity; each is followed by its handler.
enum : int32_t {
    LEA_RECORD_HANDLER = 0x10402,       // lea_record_handler
    LEA_DICT_HANDLER = 0x10403,         // lea_dict_handler
    LEA_EOF_HANDLER = 0x10404,          // lea_session_handler
    LEA_SWITCH_HANDLER = 0x10405,       // lea_session_handler
    LEA_SUSPEND_HANDLER = 0x10406,      // lea_session_handler
    LEA_RESUME_HANDLER = 0x10407,       // lea_session_handler
    LEA_LOGTRACK_HANDLER = 0x10408,     // lea_session_handler
    LEA_FILTER_ACK_HANDLER = 0x10409,   // lea_filter_ack_handler
    LEA_COLL_LOGFILES_HANDLER = 0x1040a // lea_session_handler
};

// Positions of a session request.
enum : int32_t {
    LEA_AT_START = 0, // the start of the file
    LEA_AT_END = 1,   // its end: only records written from then on
    LEA_AT_POS = 2,   // the record number that follows
};

// Filter actions of a filter answer (eLeaFilterAction).
enum : int32_t { LEA_FILTER_REGISTRATION = 0, LEA_FILTER_WITHDRAWAL = 1 };

// The 16 bytes of a value; which member holds it depends on the LEA value
// type (table above).
union lea_value_cell {
    int32_t i32;
    uint32_t addr;
    uint16_t port;
    uint16_t u16;
    uint8_t byte;
    const char *text;
    const nexal_uuid *uuid;
    unsigned char bytes[16];
};
static_assert(sizeof(lea_value_cell) == 16, "a LEA value is 16 bytes");

struct lea_record_field {
    int32_t attr_id; // the index of its name in dictionary 0
    int32_t value_type;
    lea_value_cell value;
    int32_t dict_id; // the dictionary that turns the value into text; -1 for none
};

struct lea_record_type {
    int32_t count;
    lea_record_field *fields;
};

// The log-file descriptor of a session.
struct lea_logdesc {
    int32_t file_id; // -1 until set
    char *file_name; // owned, or null
};

// The handlers. Every result becomes the demultiplexer's: 0 keeps the
// session, any other value ends it. The permutation has one entry per
// attribute id (the index of the field with that id, -1 when the record has
// none) and -2 at the end; it is null before dictionary 0 arrives.
typedef int (*lea_record_handler)(_NexalSession *session, lea_record_type *record, int32_t *attr_perm);
typedef int (*lea_dict_handler)(_NexalSession *session, int dict_id, int dict_type, int entry_count);
typedef int (*lea_session_handler)(_NexalSession *session);
typedef int (*lea_filter_ack_handler)(_NexalSession *session, int rulebase_id, int action, int result);

// Opens a session on a log file. The variable arguments are the file
// selector where the file type takes one (a const char * name for file
// types 0, 7, 8, 103, 104, 0x80000002-0x80000004 and 0x80000102-0x80000105;
// an int id for 1, 4, 100 and 0x80000112-0x80000115), then the int
// position and, for LEA_AT_POS, the int record number. A suspended session
// gets no records until it is resumed. The session, or null.
_NexalSession *lea_new_session_e(_NexalEntity *client, _NexalEntity *server, int suspend, int mode,
                                 int file_type, ...);
_NexalSession *lea_new_session(_NexalEntity *client, _NexalEntity *server, int mode, int file_type, ...);
_NexalSession *lea_new_suspended_session(_NexalEntity *client, _NexalEntity *server, int mode, int file_type,
                                         ...);

// Ask the server to stop or go on sending records; the send's result.
int lea_session_suspend(_NexalSession *session);
int lea_session_resume(_NexalSession *session);
// Tells the server that the client ends the session.
void lea_acknowledge_end(_NexalSession *session);

// The position of the last record received.
int lea_get_record_pos(_NexalSession *session);
// The session's descriptor, null until the first one arrives.
lea_logdesc *lea_get_logfile_desc(_NexalSession *session);
// Copies the current file name (cut to name_size - 1 characters) and id
// into the non-null outs: 0, 1 when no descriptor has arrived yet, -1 for
// a null session.
int lea_get_current_filename_and_fileid(_NexalSession *session, char *name, int name_size, int *file_id);

// The entity type's calls, for the session layer.
int lea_client_session_creator(_NexalSession *session);
int lea_client_session_deletor(_NexalSession *session);
// 0 keeps the session, 1 ends it normally, -1 on failure, -2 for a datagram
// type the client does not take; or a handler's result.
int lea_client_demultiplex_datagram(_NexalSession *session, _NexalDatagram *dg);

// Decodes a record datagram into the session's current record, its
// permutation and a generic record; 0 or -1.
int lea_dg2record(_NexalDatagram *dg, _NexalSession *session);
// Reads d file id and s file name from the start of the body into the
// session's descriptor; 0 or -1.
int lea_dg2logdesc(_NexalDatagram *dg, _NexalSession *session);
