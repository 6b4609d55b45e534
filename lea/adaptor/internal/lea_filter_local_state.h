// What a LEA client session keeps for filtering (a part of the client's
// session state), and the record path's filtering step.
#pragma once

#include <cstdint>

#include "lea/adaptor/lea_filter_local.h"
#include "lea/client/lea_client.h"

struct lea_filter_local_state {
    lea_filter_ext_hook hook;
    lea_filter_ext_destructor destructor;
    lea_filter_ext_converter converter;
    void *local_rulebase;                    // the application's form, or null
    nexal_filter_rulebase *generic_rulebase; // the session's reference, or null
    int32_t last_rulebase_id;                // given to the last registration at the server
};

// Whether records go through the local filter: a hook and a local
// rulebase are both installed. Only then does a record need its generic
// form.
inline bool lea__local_filter_installed(const lea_filter_local_state *filter)
{
    return filter->hook && filter->local_rulebase;
}

// Runs the hook on the generic form of the record being delivered. 0: the
// record to deliver is *delivered, either the session's record or a new
// one made from the hook's result (with the permutation rebuilt for it),
// which the caller releases with lea_free_rec; 1: the hook dropped the
// record; -1: filtering failed. The generic record stays the caller's.
int lea__local_filter_record(_NexalSession *session, lea_record_type **delivered);
// Releases the local rulebase through the destructor and the session's
// reference to the generic rulebase.
void lea__local_filter_release(lea_filter_local_state *filter);
