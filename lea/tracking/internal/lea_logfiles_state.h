// What a LEA client session keeps of the server's log-file list and
// collected log files (a part of the client's session state).
#pragma once

#include <cstdint>

struct lealogtrack_table;
struct leacol_log;

struct lea_logfiles_state {
    lealogtrack_table *parsed;   // the last complete list, or null
    lealogtrack_table *incoming; // the list being received, or null
    // 0 no list yet, 2 a complete list is available, 1 one is available
    // while a newer one is being received.
    int32_t list_state;
    int32_t cursor;        // the file-list entry read last, -1 when no iteration is under way
    leacol_log *collected; // the last collected log files, or null
};

// A state with no list and no iteration.
void lea__logfiles_init(lea_logfiles_state *files);
// Releases both lists and the collected log files.
void lea__logfiles_release(lea_logfiles_state *files);
// Frees a table's array and prepared datagrams and the table itself.
void lea__logtrack_table_free(lealogtrack_table *table);
