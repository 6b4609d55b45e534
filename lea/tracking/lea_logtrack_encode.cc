// The server side of log tracking: refreshing a table from its parse
// function, preparing its sequence of datagram bodies, and sending the
// sequence of a list form.
#include <cstdlib>
#include <cstring>

#include "base/container/lst.h"
#include "lea/client/lea_client.h"
#include "lea/internal/lea_report.h"
#include "lea/server/internal/lea_server_state.h"
#include "lea/tracking/lea_logtrack.h"
#include "session/codec/dg.h"
#include "session/session/nexal_session.h"

// Bytes of the buffer each datagram of a sequence is built in.
constexpr int LOGTRACK_DG_SIZE = 65536;

// The datagrams of a sequence of n entries: the last one always carries
// the end entry, alone when n is a multiple of 50.
static int32_t datagrams_for(int32_t n)
{
    return n / LEALOGTRACK_PER_DATAGRAM + 1;
}

// Keeps only what follows the last '/'; an empty name becomes "fw".
static void base_name(char *name)
{
    if (const char *slash = strrchr(name, '/'))
        memmove(name, slash + 1, strlen(slash + 1) + 1);
    if (name[0] == '\0')
        strcpy(name, "fw");
}

int lealogtrack_parse_logtrack(lealogtrack_table *table)
{
    lealogtrack_change_unique_id(table);
    if (!table->parse) {
        lea__report("lealogtrack_parse_logtrack: NULL parse function");
        return 1;
    }
    lealogtrack_file *fresh = table->parse(table);
    if (!fresh)
        return 1;
    free(table->entries);
    table->entries = fresh;
    int32_t n = 0;
    for (; fresh[n].second != 0; ++n)
        base_name(fresh[n].name);
    table->count = n;
    return 0;
}

static void empty_prepared(lst_t *prepared)
{
    while (lst_nelements(prepared) > 0)
        lst_delete(prepared, lst_first(prepared));
}

// Keeps a copy of the datagram's body in the prepared list.
static bool keep_body(lst_t *prepared, const _NexalDatagram &dg)
{
    auto *kept = static_cast<lealogtrack_prepared *>(calloc(1, sizeof(lealogtrack_prepared)));
    if (kept)
        kept->body = static_cast<char *>(malloc(static_cast<size_t>(dg.length > 0 ? dg.length : 1)));
    if (!kept || !kept->body || !lst_insert_at_end(prepared, kept)) {
        if (kept)
            free(kept->body);
        free(kept);
        return false;
    }
    memcpy(kept->body, dg.body, static_cast<size_t>(dg.length));
    kept->length = dg.length;
    return true;
}

int lealogtrack_prepare_buffer(lealogtrack_table *table, _NexalSession *session)
{
    int32_t n = table->entries ? table->count : 0;
    int32_t total = datagrams_for(n);
    empty_prepared(table->prepared);
    char buffer[LOGTRACK_DG_SIZE];
    for (int32_t k = 1; k <= total; ++k) {
        _NexalDatagram dg;
        dg_init(&dg, session, NEXAL_LEA_LOGTRACK, buffer, sizeof buffer);
        if (dg_printf(&dg, "dd", k, total) != 0) {
            lea__report("lealogtrack_prepare_buffer: dg_printf failed");
            return 1;
        }
        int32_t first = (k - 1) * LEALOGTRACK_PER_DATAGRAM;
        int32_t last = first + LEALOGTRACK_PER_DATAGRAM < n ? first + LEALOGTRACK_PER_DATAGRAM : n;
        bool written = true;
        for (int32_t i = first; i < last && written; ++i) {
            const lealogtrack_file &entry = table->entries[i];
            written = dg_printf(&dg, "dds", entry.file_id, entry.second, entry.name) == 0;
        }
        if (!written || dg_printf(&dg, "dds", 0, 0, "") != 0) {
            lea__report("lealogtrack_prepare_buffer: datagram size exceeds 64KB");
            return 1;
        }
        if (!keep_body(table->prepared, dg)) {
            lea__report("lealogtrack_prepare_buffer: unable to allocate memory for dg helper");
            return 1;
        }
    }
    return 0;
}

// Writes datagram k of the sequence with the list's next entries from
// *node on; -1 (with errno and line) when an item does not fit.
static int fill_datagram(_NexalDatagram *dg, int32_t k, int32_t total, lst_node_t **node)
{
    if (dg_printf(dg, "dd", k, total) != 0) {
        lea__fail(NEXAL_ERR_DG_SHORT_WRITE, "lealogtrack_send: dg_printf failed for datagram header");
        return -1;
    }
    for (int i = 0; i < LEALOGTRACK_PER_DATAGRAM && *node; ++i, *node = lst_next(*node)) {
        const auto *entry = static_cast<const lealogtrack_entry *>(lst_data(*node));
        if (dg_printf(dg, "dds", entry->file_id, entry->second, entry->name) != 0) {
            lea__fail(NEXAL_ERR_MALLOC, "lealogtrack_send: dg_printf failed for logtrack entry");
            return -1;
        }
    }
    if (dg_printf(dg, "dds", 0, 0, "") != 0) {
        lea__fail(NEXAL_ERR_MALLOC, "lealogtrack_send: dg_printf failed for logtrack end");
        return -1;
    }
    return 0;
}

int lealogtrack_send(lealogtrack *list, _NexalSession *session)
{
    if (!list) {
        lea__fail(NEXAL_ERR_NULL_ARG, "lealogtrack_send: received a NULL parameter");
        return -1;
    }
    if (nexal_session_is_closed(session)) {
        lea__fail(NEXAL_ERR_SESSION_CLOSED,
                  "lealogtrack_send: cannot send logtrack, session is scheduled to end");
        return -1;
    }
    lea_server_state *state = lea__server_state(session);
    if (state && state->no_logtrack) {
        lea__report("lealogtrack_send: this session does not want logtrack to be sent");
        return 0;
    }
    int32_t total = datagrams_for(list->count);
    lst_node_t *node = lst_first(list->entries);
    bool failed = false;
    char buffer[LOGTRACK_DG_SIZE];
    for (int32_t k = 1; k <= total; ++k) {
        _NexalDatagram dg;
        dg_init(&dg, session, NEXAL_LEA_LOGTRACK, buffer, sizeof buffer);
        if (fill_datagram(&dg, k, total, &node) != 0)
            return -1;
        if (nexal_send_datagram(session, &dg) != 0)
            failed = true;
    }
    if (failed) {
        nexal_set_errno(NEXAL_ERR_UNKNOWN);
        return -1;
    }
    return 0;
}
