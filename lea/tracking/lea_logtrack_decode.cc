// Reading one datagram of a log-file list into a table's array form.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "lea/internal/lea_report.h"
#include "lea/tracking/lea_logtrack.h"
#include "session/codec/dg.h"

// Grows the array to hold n entries; the new ones are zero.
static bool reserve(lealogtrack_table *table, int32_t held, int32_t n)
{
    if (n <= held)
        return true;
    auto *grown = static_cast<lealogtrack_file *>(realloc(table->entries, sizeof(lealogtrack_file) * n));
    if (!grown)
        return false;
    memset(grown + held, 0, sizeof(lealogtrack_file) * (n - held));
    table->entries = grown;
    return true;
}

int lealogtrack_deserialize_logtrack(lealogtrack_table *table, _NexalDatagram *dg)
{
    int32_t index = 0, total = 0;
    if (dg_scanf(dg, "dd", &index, &total) != 0) {
        lea__report("lealogtrack_deserialize_logtrack: logtrack dg is missing lines count");
        return 1;
    }
    if (index < 1) {
        TD_DEBUG_LINE(0, "lealogtrack_deserialize_logtrack: bad datagram index %d", index);
        return 1;
    }
    if (index == 1) {
        free(table->entries);
        table->entries = nullptr;
        table->count = 0;
    }
    int32_t held = table->entries ? table->count + 1 : 0;
    int32_t at = (index - 1) * LEALOGTRACK_PER_DATAGRAM;
    int32_t before_end = at;
    for (;;) {
        int32_t file_id = 0, second = 0;
        char *name = nullptr;
        if (dg_scanf(dg, "+dds", &file_id, &second, &name) != 0 || !name)
            break;
        if (!reserve(table, held, at + 1)) {
            lea__report("lealogtrack_deserialize_logtrack: realloc failed");
            return 1;
        }
        held = held > at + 1 ? held : at + 1;
        lealogtrack_file &entry = table->entries[at];
        entry.file_id = file_id;
        entry.second = second;
        snprintf(entry.name, sizeof entry.name, "%s", name[0] ? name : "fw.log");
        if (second == 0)
            break;
        ++at;
        before_end = at;
    }
    table->count = before_end;
    table->index = index;
    table->total = total;
    return index == total ? 0 : 2;
}
