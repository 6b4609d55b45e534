// Collected log files: a table of log files that a LEA server describes by
// typed fields, sent in one NEXAL_LEA_COLL_LOGFILES datagram:
//   d field count f, d entry count e,
//   f field descriptors ds (LEA value type, field name),
//   e entries, each one value per field in descriptor order: d for the
//   LEA value types 5 and 13, a for 8, s for 14.
// No other value type travels in the table.
//
// Tables and entries are shared by reference count: each starts with one,
// which its destroy call drops; a table keeps its entries, and a copy of an
// entry made for an application keeps its table.
#pragma once

#include <cstdint>

struct lst_t;
struct lst_node_t;
struct lea_value_ex;
struct _NexalSession;
struct _NexalDatagram;

struct leacol_log_fld_desc {
    int32_t type; // LEA value type
    char *name;   // owned
};

struct leacol_log {
    lst_t *entries;     // of leacol_log_entry
    lst_t *fld_descs;   // of leacol_log_fld_desc
    lst_node_t *cursor; // the entry the accessors stand on, or null
    // Plain: owned by the thread of the session's loop that builds or decodes the table.
    int32_t refcount;
};

struct leacol_log_entry {
    int32_t count;         // values, one per field descriptor
    lea_value_ex **values; // owned; a slot may be null
    leacol_log *owner;
    int32_t used; // 0 or 1, for leacol_log_delete_unused_entries
    // Plain: owned by the thread of its table's session loop, copies included.
    int32_t refcount;
};

leacol_log *leacol_log_create();
void leacol_log_destroy(leacol_log *table);
// Appends a field descriptor with a copy of the name; 0 or -1.
int leacol_log_add_fld_desc(leacol_log *table, int type, const char *name);

// An entry of count empty slots, or null.
leacol_log_entry *leacol_log_entry_create(int count);
// Stores a copy of the value in the slot; 0 or -1.
int leacol_log_entry_set_val(leacol_log_entry *entry, int index, const lea_value_ex *value);
// Appends the entry, which gains a reference and the table as its owner.
int leacol_log_add_entry(leacol_log *table, leacol_log_entry *entry);
// A new entry with copies of the values and the same owner, or null.
leacol_log_entry *leacol_log_entry_duplicate(const leacol_log_entry *entry);
void leacol_log_entry_destroy(leacol_log_entry *entry);

// Used marks: a server marks the entries still present, deletes the others
// (0 when it deleted one, else -1) and clears the marks for the next round.
int leacol_log_entry_set_used(leacol_log_entry *entry);
int leacol_log_reset_used_entries(leacol_log *table);
int leacol_log_delete_unused_entries(leacol_log *table);
lst_t *leacol_log_get_entries(leacol_log *table);

// Reads a datagram into an empty table; 0, or 1 when the body is
// malformed, announces more than it holds or carries another value type.
int leacol_log_deserialize(leacol_log *table, _NexalDatagram *dg);

// Server side. Writes the body into the caller's buffer of capacity bytes,
// or into a new growable body (its initial size and growth step both
// step) that replaces and releases *body; the body's length goes to
// *length. 0, or -1 (the growable body is then released).
int leacol_logs_create_buff(_NexalSession *session, leacol_log *table, char *buffer, int capacity,
                            int *length);
int leacol_logs_init_buff(_NexalSession *session, leacol_log *table, char **body, int step, int *length);
void leacol_logs_free_buff(char *body);
// Sends a body as NEXAL_LEA_COLL_LOGFILES: 0, or -1; 0 without sending to
// a client of the old kind.
int leacol_logs_send_buff(_NexalSession *session, const char *body, int length);
