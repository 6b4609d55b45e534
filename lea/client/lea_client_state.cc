// The state of a client session: made and released with the session, and
// what an application may read of it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "lea/client/internal/lea_client_state.h"
#include "lea/internal/lea_report.h"
#include "session/entity/lea_entity_types.h"
#include "session/session/nexal_session.h"

// Reads the pointer kept in the session's state slot, giving null both when the session has no
// slot and when the slot is empty, as it is before lea_client_session_creator and after
// lea_client_session_deletor.
lea_client_state *lea__client_state(_NexalSession *session)
{
    void **slot = _nexal_get_session_state_ptr(session);
    return slot ? static_cast<lea_client_state *>(*slot) : nullptr;
}

NexalTypeHook lea__client_handler(_NexalSession *session, int32_t tag)
{
    // The tag list ends at its first negative entry, and the index of the matching tag is also the
    // index of its hook in the session's own entity; an unknown tag or a missing hook slot gives
    // null.
    for (int i = 0; lea_client_tags[i] >= 0; ++i) {
        if (lea_client_tags[i] != tag)
            continue;
        NexalTypeHook *slot = nexal_get_entity_hook_by_idx(nexal_get_own_entity(session), i);
        return slot ? *slot : nullptr;
    }
    return nullptr;
}

int lea_client_session_creator(_NexalSession *session)
{
    void **slot = _nexal_get_session_state_ptr(session);
    if (!slot)
        return -1;
    // calloc starts every count and pointer at zero, so the first lea__reserve_fields call
    // allocates, lea_dg2record skips the permutation while attr_perm is null, and the deletor can
    // free stores that were never made.
    auto *state = static_cast<lea_client_state *>(calloc(1, sizeof(lea_client_state)));
    if (!state) {
        lea__fail(NEXAL_ERR_MALLOC, "lea_client_session_creator: out of memory");
        return -1;
    }
    // The log files are set up before the state is put in the slot.
    lea__logfiles_init(&state->files);
    *slot = state;
    return 0;
}

int lea_client_session_deletor(_NexalSession *session)
{
    lea_client_state *state = lea__client_state(session);
    if (!state)
        return 0;
    // The dictionaries are freed first because lea_free_dict_and_hash finds the state through the
    // session, and the slot is cleared only at the end.
    lea_free_dict_and_hash(session);
    lea__logfiles_release(&state->files);
    lea__local_filter_release(&state->filter);
    free(state->field_store);
    free(state->uuid_store);
    free(state->perm_store);
    free(state);
    *_nexal_get_session_state_ptr(session) = nullptr;
    return 0;
}

// Only grows; the old fields are not copied, as each record fills its fields from 0. With a
// capacity of 8, n = 5 keeps both arrays and n = 12 replaces both with 12-slot arrays. If either
// allocation fails, the old arrays and capacity stay.
bool lea__reserve_fields(lea_client_state *state, int32_t n)
{
    if (n <= state->field_cap)
        return true;
    auto *fields = static_cast<lea_record_field *>(malloc(sizeof(lea_record_field) * static_cast<size_t>(n)));
    auto *uuids = static_cast<nexal_uuid *>(malloc(sizeof(nexal_uuid) * static_cast<size_t>(n)));
    if (!fields || !uuids) {
        free(fields);
        free(uuids);
        return false;
    }
    free(state->field_store);
    free(state->uuid_store);
    state->field_store = fields;
    state->uuid_store = uuids;
    state->field_cap = n;
    return true;
}

bool lea__reserve_perm(lea_client_state *state)
{
    // The slot past the attribute count holds the -2 end mark that lea_dg2record writes, so 40
    // attributes need 41 entries.
    int32_t n = state->attr_count + 1;
    if (n > state->perm_cap) {
        auto *perm = static_cast<int32_t *>(malloc(sizeof(int32_t) * static_cast<size_t>(n)));
        if (!perm)
            return false;
        free(state->perm_store);
        state->perm_store = perm;
        state->perm_cap = n;
    }
    state->attr_perm = state->perm_store;
    return true;
}

int lea_get_record_pos(_NexalSession *session)
{
    lea_client_state *state = lea__client_state(session);
    // This is the position from the last record header lea_dg2record read, or 0 without a state.
    return state ? state->record_pos : 0;
}

lea_logdesc *lea_get_logfile_desc(_NexalSession *session)
{
    lea_client_state *state = lea__client_state(session);
    return state ? state->logdesc : nullptr;
}

// Returns -1 for a null session, 1 when no descriptor has arrived, and 0 otherwise; name and
// file_id are each optional, and a descriptor without a name yields an empty text.
int lea_get_current_filename_and_fileid(_NexalSession *session, char *name, int name_size, int *file_id)
{
    if (!session) {
        lea__report("lea_get_current_filename_and_fileid: got a NULL session parameter");
        return -1;
    }
    lea_logdesc *desc = lea_get_logfile_desc(session);
    if (!desc) {
        lea__report("lea_get_current_filename_and_fileid: cl_logdesc is invalid");
        return 1;
    }
    // The name came from the server: it is cut to the caller's buffer.
    if (name && name_size > 0)
        snprintf(name, static_cast<size_t>(name_size), "%s", desc->file_name ? desc->file_name : "");
    if (file_id)
        *file_id = desc->file_id;
    return 0;
}
