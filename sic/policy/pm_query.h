// Queries of the policy: the methods of the first rule that matches a
// connection, and the choice of one method from two lists.
#pragma once

#include <cstdint>

#include "sic/policy/pm_policy.h"

struct PMsession_t {
    char *src;
    char *dst;
    int direction; // PM_INBOUND or PM_OUTBOUND
    uint16_t port; // host order
    char *service;
};

// None for a missing text or a direction other than 0 and 1.
PMsession_t *PM_session_init(const char *src, const char *dst, int direction, uint16_t port,
                             const char *service);
void PM_session_free(PMsession_t *session);

struct PMmethod_t {
    char *name;
};

PMmethod_t *PM_method_init(const char *name);
const char *PM_method_get_name(const PMmethod_t *method);
void PM_method_free(PMmethod_t *method);
// Frees the first count methods and the array; 9 for none or a count
// below 1.
int PM_method_array_free(int count, PMmethod_t **methods);

// The methods of the first matching rule in the rule's order, method
// groups replaced by their members, or the one method "deny" when no rule
// matches; the caller owns the array. 0, 9, 11 or 2.
int PM_policy_query_ctx(_PMpolicy_t *policy, const PMsession_t *session, int *count, PMmethod_t ***methods,
                        int ctx_id);
int PM_policy_query(_PMpolicy_t *policy, const PMsession_t *session, int *count, PMmethod_t ***methods);
// A new copy of the first own method, in own order, that is offered; none
// when there is no common method.
PMmethod_t *PM_method_choose(int n_own, PMmethod_t *const *own, int n_offered, PMmethod_t *const *offered);
// The query's answer chosen against the offered methods.
PMmethod_t *PM_client_method_choose_ctx(_PMpolicy_t *policy, const PMsession_t *session, int n_offered,
                                        PMmethod_t *const *offered, int ctx_id);
PMmethod_t *PM_client_method_choose(_PMpolicy_t *policy, const PMsession_t *session, int n_offered,
                                    PMmethod_t *const *offered);
// 1 when the query's answer holds the method, else 0.
int PM_policy_is_method_secure_ctx(_PMpolicy_t *policy, const PMsession_t *session, const char *method,
                                   int ctx_id);
int PM_policy_is_method_secure(_PMpolicy_t *policy, const PMsession_t *session, const char *method);
