// The two forms of a log-file list: the array form a client reads into and
// a server refreshes, and the list form a server builds entry by entry.
#include <cstdlib>
#include <cstring>

#include "base/container/lst.h"
#include "lea/internal/lea_report.h"
#include "lea/tracking/lea_logtrack.h"

// Element destructor for the prepared list: each element owns its body.
static void destroy_prepared(void *element)
{
    auto *prepared = static_cast<lealogtrack_prepared *>(element);
    free(prepared->body);
    free(prepared);
}

// The table is zeroed first, so a failed list creation leaves no array, zero counts, a zero unique
// id and a null parse function.
int lealogtrack_init(lealogtrack_table *table, lealogtrack_parse_func parse)
{
    *table = {};
    table->prepared = lst_create_destr(destroy_prepared);
    if (!table->prepared) {
        lea__fail(NEXAL_ERR_MALLOC, "lealogtrack_init: failed to create the prepared datagram list");
        return -1;
    }
    table->parse = parse;
    return 0;
}

// Advances the list's version number. The addition is done unsigned to avoid signed overflow, so
// INT32_MAX becomes INT32_MIN and -1 wraps to 0.
int lealogtrack_change_unique_id(lealogtrack_table *table)
{
    // 0 stands for "no list yet", so the count skips it when it wraps.
    table->unique_id = static_cast<int32_t>(static_cast<uint32_t>(table->unique_id) + 1);
    if (table->unique_id == 0)
        table->unique_id = 1;
    // The result is never 0, so it always differs from the version of a freshly initialised table.
    return table->unique_id;
}

int lealogtrack_get_unique_id(const lealogtrack_table *table)
{
    return table->unique_id;
}

// Returns the prepared datagram bodies, not the entries. The table keeps ownership.
lst_t *lealogtrack_get_list(lealogtrack_table *table)
{
    return table->prepared;
}

// Parse function and unique id are left as they are, but the prepared list is now null, so
// lealogtrack_init must run before the table prepares datagrams again.
void lealogtrack_destroy_x(lealogtrack_table *table)
{
    free(table->entries);
    table->entries = nullptr;
    table->count = 0;
    lst_destroy(table->prepared);
    table->prepared = nullptr;
}

// List destructor that drops the list's reference on an entry.
static void destroy_entry_element(void *entry)
{
    lealogtrack_entry_destroy(static_cast<lealogtrack_entry *>(entry));
}

lealogtrack *lealogtrack_create()
{
    auto *list = static_cast<lealogtrack *>(calloc(1, sizeof(lealogtrack)));
    if (!list) {
        lea__fail(NEXAL_ERR_MALLOC, "lealogtrack_create: failed to allocate memory for logtrack");
        return nullptr;
    }
    list->entries = lst_create_destr(destroy_entry_element);
    if (!list->entries) {
        lea__fail(NEXAL_ERR_MALLOC, "lealogtrack_create: failed to create entry list");
        free(list);
        return nullptr;
    }
    return list;
}

lealogtrack_entry *lealogtrack_entry_create(const char *name, int file_id, int second)
{
    auto *entry = static_cast<lealogtrack_entry *>(calloc(1, sizeof(lealogtrack_entry)));
    if (!entry) {
        lea__fail(NEXAL_ERR_MALLOC, "lealogtrack_entry_create: failed to allocate memory for logtrack entry");
        return nullptr;
    }
    // A null name is stored as an empty string, so name is never null in a created entry.
    entry->name = strdup(name ? name : "");
    if (!entry->name) {
        lea__fail(NEXAL_ERR_MALLOC, "lealogtrack_entry_create: failed to allocate memory for filename");
        free(entry);
        return nullptr;
    }
    entry->file_id = file_id;
    entry->second = second;
    entry->refcount = 1;
    return entry;
}

int lealogtrack_add_entry(lealogtrack *list, lealogtrack_entry *entry)
{
    if (!list || !entry) {
        lea__fail(NEXAL_ERR_NULL_ARG, "lealogtrack_add_entry: received a NULL parameter");
        return -1;
    }
    if (!lst_insert_at_end(list->entries, entry)) {
        lea__fail(NEXAL_ERR_MALLOC, "lealogtrack_add_entry: failed to insert logtrack entry to entries list");
        return -1;
    }
    // The list takes its own reference, so the creator still holds one and must release it with
    // lealogtrack_entry_destroy. count follows successful insertions only.
    entry->refcount++;
    list->count++;
    return 0;
}

void lealogtrack_entry_destroy(lealogtrack_entry *entry)
{
    // The name and entry are freed only when the last reference goes.
    if (!entry || --entry->refcount > 0)
        return;
    free(entry->name);
    free(entry);
}

void lealogtrack_destroy(lealogtrack *list)
{
    if (!list)
        return;
    // Destroying the entry list drops the list's reference on each entry.
    lst_destroy(list->entries);
    free(list);
}
