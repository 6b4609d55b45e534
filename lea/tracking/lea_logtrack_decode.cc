// Reading one datagram of a log-file list into a table's array form. A
// sequence is taken only as a server sends it: datagram 1 starts it, each
// later one follows the one before with the same total, and each holds at
// most 50 entries and its end entry. Anything else empties the table.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "lea/internal/lea_report.h"
#include "lea/tracking/lea_logtrack.h"
#include "session/codec/dg.h"

static int refuse(lealogtrack_table *table, const char *line)
{
    lea__report(line);
    free(table->entries);
    table->entries = nullptr;
    table->count = 0;
    table->index = 0;
    table->total = 0;
    return 1;
}

// Whether a datagram of that index and total may come next.
static bool follows(const lealogtrack_table *table, int32_t index, int32_t total)
{
    if (total < 1 || total > LEALOGTRACK_MAX_DATAGRAMS || index < 1 || index > total)
        return false;
    return index == 1 || (table->entries && index == table->index + 1 && total == table->total);
}

int lealogtrack_deserialize_logtrack(lealogtrack_table *table, _NexalDatagram *dg)
{
    int32_t index = 0, total = 0;
    if (dg_scanf(dg, "dd", &index, &total) != 0)
        return refuse(table, "lealogtrack_deserialize_logtrack: logtrack dg is missing lines count");
    if (!follows(table, index, total)) {
        TD_DEBUG_LINE(0, "lealogtrack_deserialize_logtrack: datagram %d of %d does not follow %d of %d",
                      index, total, table->index, table->total);
        return refuse(table, "lealogtrack_deserialize_logtrack: out of sequence");
    }
    // The entries go on from the previous datagram's end entry, which the
    // first of them overwrites.
    int32_t at = index == 1 ? 0 : table->count;
    size_t room = static_cast<size_t>(at) + LEALOGTRACK_PER_DATAGRAM + 1;
    auto *grown = static_cast<lealogtrack_file *>(realloc(table->entries, sizeof(lealogtrack_file) * room));
    if (!grown)
        return refuse(table, "lealogtrack_deserialize_logtrack: realloc failed");
    table->entries = grown;
    for (int32_t read = 0; read <= LEALOGTRACK_PER_DATAGRAM; ++read) {
        int32_t file_id = 0, second = 0;
        char *name = nullptr;
        if (dg_scanf(dg, "+dds", &file_id, &second, &name) != 0 || !name)
            break;
        lealogtrack_file &entry = table->entries[at];
        entry.file_id = file_id;
        entry.second = second;
        snprintf(entry.name, sizeof entry.name, "%s", name[0] ? name : "fw.log");
        if (second == 0) {
            table->count = at;
            table->index = index;
            table->total = total;
            return index == total ? 0 : 2;
        }
        ++at;
    }
    return refuse(table, "lealogtrack_deserialize_logtrack: no end entry within 50 entries");
}
