// Filter rulebases built from LEA values, and their registration at the
// LEA server. The objects are those of lea/filter/nexal_filter.h; the
// predicate and action codes are the same in both worlds.
#pragma once

#include "lea/filter/nexal_filter.h"

struct _NexalSession;
struct lea_value_ex;

nexal_filter_rulebase *lea_filter_rulebase_create();
int lea_filter_rulebase_add_rule(nexal_filter_rulebase *rulebase, nexal_filter_rule *rule);
void lea_filter_rulebase_destroy(nexal_filter_rulebase *rulebase);
// A rule of negation 0; after the action, actions 2 and 3 take (int field
// count, const char *const *names).
nexal_filter_rule *lea_filter_rule_create(int action, ...);
int lea_filter_rule_add_predicate(nexal_filter_rule *rule, nexal_filter_predicate *predicate);
void lea_filter_rule_destroy(nexal_filter_rule *rule);
// After the type, the operands by type, the values given as LEA values:
//   0, 3-6  const lea_value_ex *          1  int count, lea_value_ex *const *values
//   2, 10   nothing                       7  const lea_value_ex *low, *high
//   8       uint32_t address, uint32_t mask 9  const char *substring
// A TRUE predicate (10) tests "DONT_CARE_ATTR"; its name may be null.
nexal_filter_predicate *lea_filter_predicate_create(const char *attr_name, int dict_id, int negation,
                                                    int type, ...);
void lea_filter_predicate_destroy(nexal_filter_predicate *predicate);
nexal_filter_predicate_iter *lea_filter_predicate_iter_create(nexal_filter_rule *rule);
nexal_filter_predicate *lea_filter_predicate_iter_get_next(nexal_filter_predicate_iter *iter);
void lea_filter_predicate_iter_destroy(nexal_filter_predicate_iter *iter);

// The LEA codes are the generic ones: each returns its argument.
int lea_filter_predtype_lea_to_nexal(int type);
int lea_filter_ruleaction_lea_to_nexal(int action);
int lea_filter_rulebaseact_lea_to_nexal(int action);
// Sets nexal_errno.
void lea_filter_ext_set_errno(int code);

// Registers the rulebase at the server of a client session under the
// session's next rulebase id (1, 2 ...), which *rulebase_id receives even
// when the call fails; the send's result, or -1. The server answers with
// a filter answer (lea/client/lea_client.h).
int lea_filter_rulebase_register(_NexalSession *session, const nexal_filter_rulebase *rulebase,
                                 int *rulebase_id);
// Withdraws a registered rulebase; the send's result, or -1.
int lea_filter_rulebase_unregister(_NexalSession *session, int rulebase_id);
