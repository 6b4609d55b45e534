// Method records and the choice of a method from two lists.
#include <cstdlib>
#include <cstring>

#include "sic/policy/internal/pm_internal.h"
#include "sic/policy/pm_query.h"

// A null name gives null. If strdup fails, the record is freed so a half-built method is never
// returned.
PMmethod_t *PM_method_init(const char *name)
{
    if (!name)
        return nullptr;
    auto *method = static_cast<PMmethod_t *>(malloc(sizeof(PMmethod_t)));
    if (method && !(method->name = strdup(name))) {
        free(method);
        method = nullptr;
    }
    return method;
}

const char *PM_method_get_name(const PMmethod_t *method)
{
    return method ? method->name : nullptr;
}

void PM_method_free(PMmethod_t *method)
{
    if (!method)
        return;
    free(method->name);
    free(method);
}

// The array is freed even when the arguments are refused, so count 0 with an allocated array still
// releases it but answers PM_ILLEGAL_PARAMETER.
int PM_method_array_free(int count, PMmethod_t **methods)
{
    if (!methods || count < 1) {
        free(methods);
        return PM_ILLEGAL_PARAMETER;
    }
    for (int i = 0; i < count; ++i)
        PM_method_free(methods[i]);
    free(methods);
    return PM_OK;
}

// The own list sets the preference: the first own method that is also offered wins, compared
// case-sensitively. The result is a new record the caller must free. Null means no common method,
// logged as DENY.
PMmethod_t *PM_method_choose(int n_own, PMmethod_t *const *own, int n_offered, PMmethod_t *const *offered)
{
    for (int i = 0; own && offered && i < n_own; ++i) {
        const char *name = PM_method_get_name(own[i]);
        for (int j = 0; name && j < n_offered; ++j) {
            const char *other = PM_method_get_name(offered[j]);
            if (other && strcmp(name, other) == 0) {
                PM_DEBUG("PM_policy_choose: finished successfully. choose: %s.", name);
                return PM_method_init(name);
            }
        }
    }
    PM_DEBUG("PM_policy_choose: finished successfully. choose: DENY.");
    return nullptr;
}

// The query's array is freed here; the chosen method is a separate copy, so it outlives the
// answer. A failed query gives null.
PMmethod_t *PM_client_method_choose_ctx(_PMpolicy_t *policy, const PMsession_t *session, int n_offered,
                                        PMmethod_t *const *offered, int ctx_id)
{
    int count = 0;
    PMmethod_t **answer = nullptr;
    if (PM_policy_query_ctx(policy, session, &count, &answer, ctx_id) != PM_OK)
        return nullptr;
    PMmethod_t *chosen = PM_method_choose(count, answer, n_offered, offered);
    PM_method_array_free(count, answer);
    PM_DEBUG("PM_client_method_choose: finished successfully.");
    return chosen;
}

PMmethod_t *PM_client_method_choose(_PMpolicy_t *policy, const PMsession_t *session, int n_offered,
                                    PMmethod_t *const *offered)
{
    return PM_client_method_choose_ctx(policy, session, n_offered, offered, 0);
}

// 1 only when the method's name equals, case-sensitively, one name of the query's answer; a null
// method or a failed query gives 0.
int PM_policy_is_method_secure_ctx(_PMpolicy_t *policy, const PMsession_t *session, const char *method,
                                   int ctx_id)
{
    int count = 0;
    PMmethod_t **answer = nullptr;
    if (!method || PM_policy_query_ctx(policy, session, &count, &answer, ctx_id) != PM_OK)
        return 0;
    bool found = false;
    for (int i = 0; !found && i < count; ++i)
        found = strcmp(PM_method_get_name(answer[i]), method) == 0;
    PM_method_array_free(count, answer);
    return found ? 1 : 0;
}

int PM_policy_is_method_secure(_PMpolicy_t *policy, const PMsession_t *session, const char *method)
{
    return PM_policy_is_method_secure_ctx(policy, session, method, 0);
}
