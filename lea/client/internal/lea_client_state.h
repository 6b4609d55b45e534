// The per-session state of a LEA client session and the calls its sources
// share.
#pragma once

#include <cstdint>

#include "lea/adaptor/internal/lea_filter_local_state.h"
#include "lea/client/lea_client.h"
#include "lea/client/lea_dict.h"
#include "lea/record/nexal_uuid.h"
#include "lea/tracking/internal/lea_logfiles_state.h"
#include "session/entity/nexal_entity.h"

struct hv_hash;
struct nexalrecord;

// Bytes of the session request's buffer.
constexpr int LEA_REQUEST_BUFFER_SIZE = 65536;

// Caps on what a server may announce. Anything above them is refused before
// a byte is allocated for it; real servers stay far below.
constexpr int32_t LEA_MAX_DICT_ID = 1023;
constexpr int32_t LEA_MAX_DICT_ENTRIES = 1 << 20;
constexpr int32_t LEA_MAX_RECORD_FIELDS = 1 << 16;

struct lea_client_state {
    int32_t dict_count; // one more than the highest dictionary id stored
    int32_t attr_count; // the most entries dictionary 0 has had
    int32_t record_pos; // of the last record received
    // Stands for the attribute names now kept (see lea_attr_names_stamp);
    // 0 while dictionary 0 is missing.
    uint64_t names_stamp;
    lea_logdesc *logdesc;
    // The record being delivered, its permutation (null before dictionary 0)
    // and its generic record; they point into the stores below and into the
    // datagram, and live only while the record is delivered.
    lea_record_type record;
    int32_t *attr_perm;
    nexalrecord *generic;
    // Per dictionary id: the dictionary, its value and name hashes; null
    // where none was received or built.
    lea_dict **dicts;
    hv_hash **value_hashes;
    hv_hash **name_hashes;
    // Storage of the record being delivered, kept from one record to the
    // next so that a steady stream of records allocates nothing here.
    lea_record_field *field_store;
    nexal_uuid *uuid_store; // the UUID of field i is uuid_store[i]
    int32_t field_cap;
    int32_t *perm_store;
    int32_t perm_cap;
    // The server's log-file list and collected log files.
    lea_logfiles_state files;
    // The local filter and the ids of rulebases registered at the server.
    // Only the filter's hook reads the generic record, which is built only
    // while a hook and a local rulebase are both installed.
    lea_filter_local_state filter;
    char request[LEA_REQUEST_BUFFER_SIZE];
    char text[LEA_TEXT_BUFFER_SIZE];
};

// The state of a client session, or null.
lea_client_state *lea__client_state(_NexalSession *session);
// The handler the session's own entity keeps under a client tag, or null.
NexalTypeHook lea__client_handler(_NexalSession *session, int32_t tag);

// The record path of a record datagram: decode, deliver, release.
int lea__client_record(_NexalSession *session, _NexalDatagram *dg);
// The dictionary datagram: decode, store, tell the handler.
int lea__client_dict(_NexalSession *session, _NexalDatagram *dg);
// The log-file list and the collected log files: decode, keep, tell the
// handler.
int lea__client_logtrack(_NexalSession *session, _NexalDatagram *dg);
int lea__client_coll_logfiles(_NexalSession *session, _NexalDatagram *dg);

// Makes room for n fields (and their UUIDs); false when memory runs out.
bool lea__reserve_fields(lea_client_state *state, int32_t n);
// Points attr_perm at a store of attr_count + 1 entries; false when memory
// runs out.
bool lea__reserve_perm(lea_client_state *state);

// Decodes a dictionary datagram: 0 and the new dictionary, -1 when the body
// is malformed (or announces more than the caps allow), -2 when memory runs
// out.
int lea__dg2dict(_NexalDatagram *dg, lea_dict **dict);
