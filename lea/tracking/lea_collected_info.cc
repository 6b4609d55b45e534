// The client's view of the last collected log files: a walk over the
// table's entries and the values of an entry by field name.
#include <cstring>

#include "base/container/lst.h"
#include "lea/client/internal/lea_client_state.h"
#include "lea/internal/lea_report.h"
#include "lea/tracking/lea_collected.h"
#include "lea/tracking/lea_file_info.h"
#include "lea/value/lea_value_ex.h"

// The enum's values index the rows of lines_of, so the two must stay in the same order.
enum class step { first, next, prev, last };

struct StepLines {
    const char *not_available;
    const char *null_parameter;
};

static const StepLines lines_of[] = {
    {"lea_get_first_collected_file_info: info not available",
     "lea_get_first_collected_file_info: got a NULL parameter"},
    {"lea_get_next_collected_file_info: info not available",
     "lea_get_next_collected_file_info: got a NULL parameter"},
    {"lea_get_prev_collected_file_info: info not available",
     "lea_get_prev_collected_file_info: got a NULL parameter"},
    {"lea_get_last_collected_file_info: info not available",
     "lea_get_last_collected_file_info: got a NULL parameter"},
};

// Returns -1 on a null argument, 1 when there is no table or when next or prev has no cursor to
// move from, and otherwise 0 with *entry set. *entry may be null.
static int walk_collected(_NexalSession *session, leacol_log_entry **entry, step how)
{
    const StepLines &lines = lines_of[static_cast<int>(how)];
    if (!session || !entry) {
        lea__fail(NEXAL_ERR_NULL_ARG, lines.null_parameter);
        return -1;
    }
    lea_client_state *state = lea__client_state(session);
    leacol_log *table = state ? state->files.collected : nullptr;
    bool moves_on = how == step::next || how == step::prev;
    // Stepping off either end leaves the cursor null. With entries A and B: first gives A, next
    // gives B, next gives null with 0, and a further next gives 1 until first or last starts a new
    // walk.
    if (!table || (moves_on && !table->cursor)) {
        lea__report(lines.not_available);
        return 1;
    }
    switch (how) {
    case step::first:
        table->cursor = lst_first(table->entries);
        break;
    case step::next:
        table->cursor = lst_next(table->cursor);
        break;
    case step::prev:
        table->cursor = lst_prev(table->cursor);
        break;
    case step::last:
        table->cursor = lst_last(table->entries);
        break;
    }
    *entry = table->cursor ? static_cast<leacol_log_entry *>(lst_data(table->cursor)) : nullptr;
    return 0;
}

int lea_get_first_collected_file_info(_NexalSession *session, leacol_log_entry **entry)
{
    return walk_collected(session, entry, step::first);
}

int lea_get_next_collected_file_info(_NexalSession *session, leacol_log_entry **entry)
{
    return walk_collected(session, entry, step::next);
}

int lea_get_prev_collected_file_info(_NexalSession *session, leacol_log_entry **entry)
{
    return walk_collected(session, entry, step::prev);
}

int lea_get_last_collected_file_info(_NexalSession *session, leacol_log_entry **entry)
{
    return walk_collected(session, entry, step::last);
}

lea_value_ex *lea_get_collected_file_info_by_field_name(const leacol_log_entry *entry, const char *name)
{
    // The field names live in the owning table's descriptors, so an entry without an owner cannot
    // be searched.
    if (!entry || !name || !entry->owner) {
        lea__fail(NEXAL_ERR_NULL_ARG, "lea_get_collected_file_info_by_field_name: got a NULL parameter");
        return nullptr;
    }
    int index = 0;
    // The descriptor's position is the index of its value in the entry's values.
    for (lst_node_t *node = lst_first(entry->owner->fld_descs); node; node = lst_next(node), ++index) {
        const auto *desc = static_cast<const leacol_log_fld_desc *>(lst_data(node));
        if (strcmp(desc->name, name) != 0)
            continue;
        // An index past the entry's count and an empty slot both give null, the same as an unknown
        // name, so a caller cannot tell these cases apart.
        if (index >= entry->count || !entry->values[index])
            return nullptr;
        // Only the first descriptor with that name is used. The caller owns the returned
        // duplicate.
        return lea_value_ex_duplicate(entry->values[index]);
    }
    return nullptr;
}

leacol_log_entry *lea_collected_file_info_duplicate(const leacol_log_entry *entry)
{
    leacol_log_entry *copy = leacol_log_entry_duplicate(entry);
    // The copy takes a reference on its table, so the table outlives the copy even after the
    // session drops its own reference.
    if (copy && copy->owner)
        copy->owner->refcount++;
    return copy;
}

void lea_collected_file_info_destroy(leacol_log_entry *copy)
{
    if (!copy)
        return;
    // The owner is read before the copy is destroyed. The reference dropped on the owner is the
    // one lea_collected_file_info_duplicate added, so only copies made by that function belong
    // here.
    leacol_log *owner = copy->owner;
    leacol_log_entry_destroy(copy);
    leacol_log_destroy(owner);
}
