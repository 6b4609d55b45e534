// Log tracking: the list of log files a LEA server holds, sent to a client
// as a sequence of NEXAL_LEA_LOGTRACK datagrams. Each datagram's body is
//   d index (from 1), d total number of datagrams in the sequence,
//   up to 50 entries dds (file id, second number, file name),
//   the end entry dds 0, 0, "".
// The total is n / 50 + 1 for n entries, so a list whose length is a
// multiple of 50 ends with a datagram that holds only the end entry. A real
// entry never has the second number 0: an entry with 0 ends the list.
//
// A client holds a list as a lealogtrack_table (the array form); a server
// builds one as a lealogtrack (the list form) or refreshes a table through
// its parse function, and sends it.
#pragma once

#include <cstdint>

struct lst_t;
struct _NexalSession;
struct _NexalDatagram;

// Bytes of an entry's name in the array form, its NUL included.
constexpr int LEALOGTRACK_NAME_SIZE = 1024;
// Entries of one datagram, its end entry not counted.
constexpr int LEALOGTRACK_PER_DATAGRAM = 50;
// The most datagrams a sequence may announce; a longer list is refused.
constexpr int32_t LEALOGTRACK_MAX_DATAGRAMS = 1000;

// One entry of the array form.
struct lealogtrack_file {
    int32_t second; // 0 in the end entry only
    int32_t file_id;
    char name[LEALOGTRACK_NAME_SIZE];
};

struct lealogtrack_table;
// A server's source of entries: a fresh array (malloc) ending with an entry
// whose second number is 0, or null.
typedef lealogtrack_file *(*lealogtrack_parse_func)(lealogtrack_table *table);

// A datagram body prepared by lealogtrack_prepare_buffer.
struct lealogtrack_prepared {
    int32_t length;
    char *body; // owned
};

struct lealogtrack_table {
    lealogtrack_file *entries; // ends with exactly one end entry; null while none was read
    int32_t unique_id;         // counts the versions of the list
    lst_t *prepared;           // of lealogtrack_prepared
    int32_t count;             // entries before the end entry
    int32_t total;             // of the last datagram read
    int32_t index;             // of the last datagram read
    lealogtrack_parse_func parse;
};

// The list form a server builds.
struct lealogtrack_entry {
    int32_t file_id;
    int32_t second;
    char *name; // owned
    // Plain: owned by the thread of the server session's loop that builds the list.
    int32_t refcount;
};

struct lealogtrack {
    lst_t *entries; // of lealogtrack_entry
    int32_t count;
};

// Empties a table (no array, counts and unique id 0) and gives it an empty
// prepared list and the parse function; 0, or -1 when memory runs out.
int lealogtrack_init(lealogtrack_table *table, lealogtrack_parse_func parse);
// The unique id + 1, where 0 becomes 1; stored and returned.
int lealogtrack_change_unique_id(lealogtrack_table *table);
int lealogtrack_get_unique_id(const lealogtrack_table *table);
lst_t *lealogtrack_get_list(lealogtrack_table *table);
// Releases the array and the prepared datagrams; the table is the caller's.
void lealogtrack_destroy_x(lealogtrack_table *table);

lealogtrack *lealogtrack_create();
// A new entry (count 1) with a copy of the name, or null.
lealogtrack_entry *lealogtrack_entry_create(const char *name, int file_id, int second);
// Appends the entry, which gains a reference; 0 or -1.
int lealogtrack_add_entry(lealogtrack *list, lealogtrack_entry *entry);
// Drops one reference; the entry goes with the last.
void lealogtrack_entry_destroy(lealogtrack_entry *entry);
void lealogtrack_destroy(lealogtrack *list);

// Reads one datagram of a sequence into the table: 0 when the sequence is
// complete, 2 when more datagrams are to come, 1 on failure (the table is
// then emptied). Datagram 1 starts a new list; each later one must follow
// the previous one of the same sequence, and each must end with the end
// entry. An empty name is kept as "fw.log".
int lealogtrack_deserialize_logtrack(lealogtrack_table *table, _NexalDatagram *dg);

// Server side. Refreshes the table through its parse function, cutting
// each name to its base name (an empty name becomes "fw"); 0 or 1.
int lealogtrack_parse_logtrack(lealogtrack_table *table);
// Prepares the whole sequence of the table's array as datagram bodies in
// its prepared list; 0 or 1.
int lealogtrack_prepare_buffer(lealogtrack_table *table, _NexalSession *session);
// Builds and sends the sequence of a list form: 0, or -1; 0 without
// sending when the session's client asked for no log tracking.
int lealogtrack_send(lealogtrack *list, _NexalSession *session);
