// The collected-log-files table and its entries: making and sharing them,
// their values, and the used marks of a server's refresh.
#include <cstdlib>
#include <cstring>

#include "base/container/lst.h"
#include "lea/internal/lea_report.h"
#include "lea/tracking/lea_collected.h"
#include "lea/value/lea_value_ex.h"

// Element destructor for the table's entry list: it drops the one reference that
// leacol_log_add_entry took, so an entry that is still held elsewhere outlives its removal from
// the list.
static void destroy_entry_element(void *entry)
{
    leacol_log_entry_destroy(static_cast<leacol_log_entry *>(entry));
}

// Element destructor for the field-description list: each description owns the name copy made by
// leacol_log_add_fld_desc.
static void destroy_desc_element(void *element)
{
    auto *desc = static_cast<leacol_log_fld_desc *>(element);
    free(desc->name);
    free(desc);
}

leacol_log *leacol_log_create()
{
    auto *table = static_cast<leacol_log *>(calloc(1, sizeof(leacol_log)));
    if (!table) {
        lea__fail(NEXAL_ERR_MALLOC, "leacol_log_create: failed to allocate memory for col_log");
        return nullptr;
    }
    // Both lists get destructors, so destroying a list (or deleting a node) releases its elements
    // with no further work here.
    table->entries = lst_create_destr(destroy_entry_element);
    table->fld_descs = lst_create_destr(destroy_desc_element);
    if (!table->entries || !table->fld_descs) {
        lea__fail(NEXAL_ERR_MALLOC, "leacol_log_create: failed to create entry list");
        lst_destroy(table->entries);
        lst_destroy(table->fld_descs);
        free(table);
        return nullptr;
    }
    // The table starts with one reference. Each leacol_log_destroy drops one, and the table is
    // freed only when the count reaches 0.
    table->refcount = 1;
    return table;
}

void leacol_log_destroy(leacol_log *table)
{
    if (!table || --table->refcount > 0)
        return;
    // Destroying the entry list drops the table's reference on every entry, so copies that still
    // hold a reference survive.
    lst_destroy(table->entries);
    lst_destroy(table->fld_descs);
    free(table);
}

int leacol_log_add_fld_desc(leacol_log *table, int type, const char *name)
{
    if (!table || !name)
        return -1;
    // On any failure (calloc, strdup or insertion) everything allocated so far is freed and -1 is
    // returned, so nothing is left half-added.
    auto *desc = static_cast<leacol_log_fld_desc *>(calloc(1, sizeof(leacol_log_fld_desc)));
    if (desc)
        desc->name = strdup(name);
    if (!desc || !desc->name || !lst_insert_at_end(table->fld_descs, desc)) {
        if (desc)
            free(desc->name);
        free(desc);
        return -1;
    }
    // The type is set after insertion succeeds. The description is already in the list, so it is
    // found in insertion order.
    desc->type = type;
    return 0;
}

leacol_log_entry *leacol_log_entry_create(int count)
{
    auto *entry = static_cast<leacol_log_entry *>(calloc(1, sizeof(leacol_log_entry)));
    // A count of 0 or less allocates no value array and stores count 0. For example, -3 gives
    // count 0 and values null, so every set_val index is then rejected.
    if (entry && count > 0)
        entry->values =
            static_cast<lea_value_ex **>(calloc(static_cast<size_t>(count), sizeof(lea_value_ex *)));
    if (!entry || (count > 0 && !entry->values)) {
        lea__fail(NEXAL_ERR_MALLOC, "leacol_log_entry_create: failed to allocate memory for col_log entry");
        free(entry);
        return nullptr;
    }
    entry->count = count > 0 ? count : 0;
    entry->refcount = 1;
    return entry;
}

int leacol_log_entry_set_val(leacol_log_entry *entry, int index, const lea_value_ex *value)
{
    if (!entry || !value) {
        lea__fail(NEXAL_ERR_NULL_ARG, "leacol_log_entry_set_val: NULL parameter received");
        return -1;
    }
    if (index < 0 || index >= entry->count) {
        lea__report("leacol_log_entry_set_val: ind exceeds size");
        return -1;
    }
    // The value is copied, so the caller keeps its own. The old slot is released only after the
    // copy succeeds, so a failed copy leaves the entry unchanged.
    lea_value_ex *copy = lea_value_ex_duplicate(value);
    if (!copy)
        return -1;
    lea_value_ex_destroy(entry->values[index]);
    entry->values[index] = copy;
    return 0;
}

int leacol_log_add_entry(leacol_log *table, leacol_log_entry *entry)
{
    if (!table || !entry) {
        lea__fail(NEXAL_ERR_NULL_ARG, "lealogtrack_add_entry: received a NULL parameter");
        return -1;
    }
    if (!lst_insert_at_end(table->entries, entry)) {
        lea__fail(NEXAL_ERR_MALLOC, "leacol_log_add_entry: failed to insert col_log entry to entries list");
        return -1;
    }
    // The table takes its own reference, so the caller still holds the one from
    // leacol_log_entry_create and must release it with leacol_log_entry_destroy.
    entry->refcount++;
    entry->owner = table;
    return 0;
}

leacol_log_entry *leacol_log_entry_duplicate(const leacol_log_entry *entry)
{
    if (!entry)
        return nullptr;
    // The copy starts with one reference and is in no list. Null value slots stay null in the
    // copy.
    leacol_log_entry *copy = leacol_log_entry_create(entry->count);
    if (!copy)
        return nullptr;
    for (int32_t i = 0; i < entry->count; ++i) {
        if (!entry->values[i])
            continue;
        copy->values[i] = lea_value_ex_duplicate(entry->values[i]);
        if (!copy->values[i]) {
            leacol_log_entry_destroy(copy);
            return nullptr;
        }
    }
    // Owner and used mark are copied as they are; the owner's reference count is not raised here.
    copy->owner = entry->owner;
    copy->used = entry->used;
    return copy;
}

void leacol_log_entry_destroy(leacol_log_entry *entry)
{
    // Only the last reference frees the values and the entry, so an entry shared by a table and a
    // copy needs one destroy per holder.
    if (!entry || --entry->refcount > 0)
        return;
    for (int32_t i = 0; i < entry->count; ++i)
        lea_value_ex_destroy(entry->values[i]);
    free(entry->values);
    free(entry);
}

// Marks an entry as seen in the current refresh, between leacol_log_reset_used_entries and
// leacol_log_delete_unused_entries.
int leacol_log_entry_set_used(leacol_log_entry *entry)
{
    if (!entry) {
        lea__fail(NEXAL_ERR_NULL_ARG, "leacol_log_delete_unused_entries: received a NULL parameter");
        return -1;
    }
    entry->used = 1;
    return 0;
}

// First step of a refresh: it clears every entry's mark so that only entries marked again
// afterwards survive the delete.
int leacol_log_reset_used_entries(leacol_log *table)
{
    if (!table) {
        lea__fail(NEXAL_ERR_NULL_ARG, "leacol_log_reset_unused_entries: received a NULL parameter");
        return -1;
    }
    for (lst_node_t *node = lst_first(table->entries); node; node = lst_next(node))
        static_cast<leacol_log_entry *>(lst_data(node))->used = 0;
    return 0;
}

// Removes every entry whose used mark is 0. It returns 0 only if at least one entry went, and -1
// when nothing was removed, including on an empty table.
int leacol_log_delete_unused_entries(leacol_log *table)
{
    if (!table) {
        lea__fail(NEXAL_ERR_NULL_ARG, "leacol_log_delete_unused_entries: received a NULL parameter");
        return -1;
    }
    bool deleted = false;
    for (lst_node_t *node = lst_first(table->entries); node;) {
        // The next node is taken before deletion because lst_delete releases the current node.
        lst_node_t *next = lst_next(node);
        if (!static_cast<leacol_log_entry *>(lst_data(node))->used) {
            // The accessors must not stand on a node that goes.
            if (table->cursor == node)
                table->cursor = nullptr;
            lst_delete(table->entries, node);
            deleted = true;
        }
        node = next;
    }
    return deleted ? 0 : -1;
}

// The list stays the table's and must not be destroyed by the caller.
lst_t *leacol_log_get_entries(leacol_log *table)
{
    if (!table) {
        lea__fail(NEXAL_ERR_NULL_ARG, "leacol_log_reset_unused_entries: received a NULL parameter");
        return nullptr;
    }
    return table->entries;
}
