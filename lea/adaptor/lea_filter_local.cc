// Local filtering of a client session: the application's functions, the
// rulebase they filter with, and the filtering step of the record path.
#include <cstdlib>

#include "lea/adaptor/internal/lea_filter_local_state.h"
#include "lea/adaptor/lea_filter_record.h"
#include "lea/client/internal/lea_client_state.h"
#include "lea/filter/nexal_filter_resolve.h"
#include "lea/internal/lea_report.h"
#include "lea/record/nexal_record.h"

// An attribute name's id is the value of its entry in the session's
// attribute dictionary; a name not there stays unresolved (-1).
static int resolve_local(const char *name, int *id, void *session)
{
    // The session comes in as the opaque argument of nexal_filter_rulebase_resolve_fields. A name
    // missing from dictionary 0 still returns 0 with id -1, so only bad arguments count as
    // failure.
    if (!name || !id || !session) {
        lea__fail(NEXAL_ERR_NULL_ARG, "lea_filter_resolve_fields_local: invalid parameters specified");
        return -1;
    }
    // The lookup's result of 1 means the name was found, and only then is value.i32 taken as the
    // id.
    lea_value_cell value{};
    *id = lea_reverse_dictionary_lookup(static_cast<_NexalSession *>(session), 0, name, &value) == 1
              ? value.i32
              : -1;
    return 0;
}

// All three functions are replaced together. A null destructor or converter is stored as given; a
// rulebase installed later then cannot be converted, or its local form cannot be released. Nothing
// already installed is converted again.
int lea_filter_ext_filtering_hook_define(_NexalSession *session, lea_filter_ext_hook hook,
                                         lea_filter_ext_destructor destructor,
                                         lea_filter_ext_converter converter)
{
    lea_client_state *state = lea__client_state(session);
    if (!state || !hook) {
        lea__fail(NEXAL_ERR_NULL_ARG, "lea_filter_ext_filtering_hook_define: invalid parameters specified");
        return -1;
    }
    state->filter.hook = hook;
    state->filter.destructor = destructor;
    state->filter.converter = converter;
    return 0;
}

// The convention is inverted: 0 means a hook is present. A bad session returns 1, just as if no
// hook were defined.
int lea_filter_ext_filtering_hook_exists(_NexalSession *session)
{
    lea_client_state *state = lea__client_state(session);
    if (!state) {
        lea__fail(NEXAL_ERR_NULL_ARG, "lea_filter_ext_filtering_hook_exists: invalid session specified");
        return 1;
    }
    return state->filter.hook ? 0 : 1;
}

// Releases the application's form through its destructor; without one it
// can only be forgotten.
static void drop_local(lea_filter_local_state *filter, const char *warning)
{
    if (!filter->local_rulebase)
        return;
    if (filter->destructor)
        filter->destructor(filter->local_rulebase);
    else
        lea__report(warning);
    // The pointer is cleared whether or not a destructor ran, so the same form is never released
    // twice.
    filter->local_rulebase = nullptr;
}

// Builds the application's form of the rulebase; false with the caller's
// line when there is no converter or it failed.
static bool convert(lea_filter_local_state *filter, nexal_filter_rulebase *rulebase, const char *no_converter,
                    const char *failed)
{
    if (!filter->converter) {
        lea__fail(-1, no_converter);
        return false;
    }
    // The converter writes straight into filter->local_rulebase, and only its return value decides
    // success.
    if (filter->converter(rulebase, &filter->local_rulebase) != LEA_FILTER_EXT_SUCCESS) {
        lea__fail(-1, failed);
        return false;
    }
    return true;
}

int lea_filter_ext_rulebase_local_set(_NexalSession *session, nexal_filter_rulebase *rulebase)
{
    lea_client_state *state = lea__client_state(session);
    if (!state) {
        lea__fail(NEXAL_ERR_NULL_ARG, "lea_filter_ext_rulebase_local_set: invalid session specified");
        return -1;
    }
    lea_filter_local_state *filter = &state->filter;
    // The new reference comes first: the rulebase may be the one installed
    // now, held by nothing but the session.
    if (rulebase)
        nexal_filter_rulebase_add_ref(rulebase);
    nexal_filter_rulebase_destroy(filter->generic_rulebase);
    filter->generic_rulebase = nullptr;
    drop_local(filter,
               "lea_filter_ext_rulebase_local_set: warning: local rulebase is not NULL, but no destructor "
               "is defined");
    // A null rulebase leaves both forms cleared, so lea__local_filter_installed becomes false and
    // records go unfiltered.
    if (!rulebase)
        return 0;
    nexal_filter_rulebase_resolve_fields(rulebase, resolve_local, session);
    if (!convert(filter, rulebase, "lea_filter_ext_rulebase_local_set: invalid conversion function supplied",
                 "lea_filter_ext_rulebase_local_set: failed to convert rulebase to proprietary format")) {
        // On failure, the reference taken above is released and generic_rulebase stays null. The
        // session is then left with no local filter, because the previous one was already dropped.
        nexal_filter_rulebase_destroy(rulebase);
        return -1;
    }
    filter->generic_rulebase = rulebase;
    return 0;
}

// Unlike the set call, this neither takes a reference nor changes generic_rulebase. Names are
// resolved even when the converter is missing, and that failure returns before the current local
// form is dropped, so the current form stays in place.
int lea_filter_do_rulebase_resolve_and_set(_NexalSession *session, nexal_filter_rulebase *rulebase)
{
    lea_client_state *state = lea__client_state(session);
    if (!state) {
        lea__fail(NEXAL_ERR_NULL_ARG, "lea_filter_do_rulebase_resolve_and_set: invalid session specified");
        return -1;
    }
    lea_filter_local_state *filter = &state->filter;
    nexal_filter_rulebase_resolve_fields(rulebase, resolve_local, session);
    if (!filter->converter) {
        lea__fail(-1, "lea_filter_do_rulebase_resolve_and_set: invalid conversion function supplied");
        return -1;
    }
    drop_local(filter,
               "lea_filter_ext_rulebase_local_set: warning: local rulebase is not NULL, but no destructor "
               "is defined");
    return convert(filter, rulebase,
                   "lea_filter_do_rulebase_resolve_and_set: invalid conversion function supplied",
                   "lea_filter_do_rulebase_resolve_and_set: failed to convert rulebase to proprietary format")
               ? 0
               : -1;
}

// Points the permutation at the fields of the record to deliver.
static bool rebuild_permutation(lea_client_state *state, const lea_record_type *record)
{
    // attr_perm maps an attribute id to its field index, holds -1 for an absent attribute, and
    // ends with -2 at attr_count. Example: attr_count 3 with fields whose ids are 2 and 0 gives
    // [1, -1, 0, -2]. Ids out of range are skipped, and with a duplicate id the later field wins.
    if (!lea__reserve_perm(state)) {
        lea__fail(NEXAL_ERR_MALLOC,
                  "lea_client_recreate_attrib_perm: unable to allocate memory for attrib perm");
        return false;
    }
    for (int32_t a = 0; a < state->attr_count; ++a)
        state->attr_perm[a] = -1;
    state->attr_perm[state->attr_count] = -2;
    for (int32_t j = 0; j < record->count; ++j) {
        int32_t id = record->fields[j].attr_id;
        if (id >= 0 && id < state->attr_count)
            state->attr_perm[id] = j;
    }
    return true;
}

// Expects a session whose local filter is installed; neither the state nor the hook is checked for
// null here.
int lea__local_filter_record(_NexalSession *session, lea_record_type **delivered)
{
    lea_client_state *state = lea__client_state(session);
    lea_filter_local_state *filter = &state->filter;
    if (!state->generic) {
        lea__report("lea_client_demultiplex_datagram: invalid recod found");
        return -1;
    }
    nexalrecord *result = nullptr;
    if (filter->hook(filter->local_rulebase, state->generic, &result) != LEA_FILTER_EXT_SUCCESS) {
        lea__report("lea_client_demultiplex_datagram: filtering failed");
        return -1;
    }
    // The hook signals a drop by setting a null result.
    if (!result)
        return 1;
    lea_record_type *converted = nullptr;
    int rc = nexal_record_to_lea_client_record(result, &converted);
    // The hook may hand back the record it was given; only a different record is destroyed here,
    // because state->generic stays the caller's.
    if (result != state->generic)
        nexalrecord_destroy(result);
    if (rc != 0) {
        lea__report("lea_client_demultiplex_datagram: failed to convert nexal record to LEA record");
        return -1;
    }
    // The permutation must follow the new record, since dropping invisible fields or swapping
    // records changes field positions.
    if (!rebuild_permutation(state, converted)) {
        lea__report("lea_client_demultiplex_datagram: failed to recreate attribute perm");
        lea_free_rec(converted);
        return -1;
    }
    *delivered = converted;
    return 0;
}

// Unlike drop_local, this gives no warning when a local form exists without a destructor.
void lea__local_filter_release(lea_filter_local_state *filter)
{
    if (filter->local_rulebase && filter->destructor)
        filter->destructor(filter->local_rulebase);
    filter->local_rulebase = nullptr;
    nexal_filter_rulebase_destroy(filter->generic_rulebase);
    filter->generic_rulebase = nullptr;
}
