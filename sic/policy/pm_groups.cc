// Groups of the policy, the local names and the external groups.
#include <cstdlib>

#include "sic/policy/internal/pm_internal.h"
#include "sic/policy/pm_names.h"

// External host groups have no kind here, so they cannot be changed through this function; an
// unknown kind gives null and PM_ILLEGAL_PARAMETER.
static PMlist_t *groups_of_kind(_PMpolicy_t *policy, int kind)
{
    switch (kind) {
    case PM_HOST_GROUP:
        return policy->host_groups;
    case PM_SERVICE_GROUP:
        return policy->service_groups;
    case PM_PORT_GROUP:
        return policy->port_groups;
    case PM_METHOD_GROUP:
        return policy->method_groups;
    case PM_SERVICE_MAPPING:
        return policy->service_mappings;
    default:
        return nullptr;
    }
}

// Splits the names text and appends every name to the group found by that name, regardless of
// case. When no such group exists, a new one is created, sized for the new names.
int PM_policy_add_name_to_group(_PMpolicy_t *policy, int kind, const char *group_name, const char *names)
{
    static const char who[] = "PM_policy_add_name_to_group";
    PMlist_t *groups = policy ? groups_of_kind(policy, kind) : nullptr;
    if (!groups || !group_name || !names) {
        PM_DEBUG("%s: PM_ILLEGAL_PARAMETER.", who);
        return PM_ILLEGAL_PARAMETER;
    }
    PMlist_t *add = nullptr;
    int rc = PM_names_from_text(names, group_name, &add);
    if (rc != PM_OK) {
        PM_DEBUG("%s: cannot split the names (%d).", who, rc);
        return rc;
    }
    PMlist_t *group = pm__find_group(groups, group_name);
    if (!group) {
        group = pm__names_new(group_name, add->count);
        // The new group is freed here because the group list owns it only after a successful
        // append.
        if (!group || PM_list_append_item(groups, &group) != PM_OK) {
            PM_DEBUG("%s: PM_OUT_OF_MEMORY.", who);
            PM_list_free(group);
            PM_list_free(add);
            return PM_OUT_OF_MEMORY;
        }
    }
    // The loop stops at the first failing name; names added before it stay in the group.
    for (int i = 0; rc == PM_OK && i < add->count; ++i)
        rc = pm__names_add(group, pm__name(add, i));
    // Members of host groups are matched as names of rules are.
    if (rc == PM_OK && groups == policy->host_groups && pm__lock(policy, who)) {
        pm__remember_dns(policy, add);
        pm__unlock(policy);
    }
    PM_list_free(add);
    if (rc != PM_OK) {
        PM_DEBUG("%s: PM_OUT_OF_MEMORY.", who);
        return rc;
    }
    PM_DEBUG("%s: finished successfully.", who);
    return PM_OK;
}

// Local names are members of the host group "ME". The conversion after them rewrites plain rule
// names under the default DN.
int PM_policy_set_local_names(_PMpolicy_t *policy, const char *names)
{
    int rc = PM_policy_add_name_to_group(policy, PM_HOST_GROUP, "ME", names);
    if (rc != PM_OK)
        return rc;
    rc = PM_policy_DN_conversion(policy);
    if (rc == PM_OK)
        PM_DEBUG("PM_policy_set_local_names: (%s) names. finished successfully.", names);
    return rc;
}

int PM_set_external_host_groups(_PMpolicy_t *policy, int count, const char *const *names)
{
    static const char who[] = "PM_set_external_host_groups";
    // All arguments are checked before anything is built, so a bad call leaves the policy
    // unchanged.
    if (!policy || count < 0 || (count > 0 && !names)) {
        PM_DEBUG("%s: PM_ILLEGAL_PARAMETER.", who);
        return PM_ILLEGAL_PARAMETER;
    }
    for (int i = 0; i < count; ++i) {
        if (!names[i]) {
            PM_DEBUG("%s: PM_ILLEGAL_PARAMETER (name %d).", who, i);
            return PM_ILLEGAL_PARAMETER;
        }
    }
    // Builds a complete new list of empty groups titled by the names before replacing the old one,
    // so a failure keeps the previous groups.
    PMlist_t *groups = pm__groups_new("ext host groups");
    for (int i = 0; groups && i < count; ++i) {
        PMlist_t *group = pm__names_new(names[i], 0);
        if (!group || PM_list_append_item(groups, &group) != PM_OK) {
            PM_list_free(group);
            PM_list_free(groups);
            groups = nullptr;
        }
    }
    if (!groups) {
        PM_DEBUG("%s: PM_OUT_OF_MEMORY.", who);
        return PM_OUT_OF_MEMORY;
    }
    // The old list is freed together with every group it owns.
    PM_list_free(policy->ext_host_groups);
    policy->ext_host_groups = groups;
    PM_DEBUG("%s: %d names. finished successfully.", who, count);
    return PM_OK;
}

int PM_policy_set_netobj_func(_PMpolicy_t *policy, PMnetobj_func_t func)
{
    if (!policy)
        return PM_ILLEGAL_PARAMETER;
    // Setting one callback clears the other, so at most one of them is set.
    policy->netobj = func;
    policy->netobj_ctx = nullptr;
    return PM_OK;
}

int PM_policy_set_netobj_func_ctx(_PMpolicy_t *policy, PMnetobj_ctx_func_t func)
{
    if (!policy)
        return PM_ILLEGAL_PARAMETER;
    // The context callback likewise replaces the plain callback.
    policy->netobj_ctx = func;
    policy->netobj = nullptr;
    return PM_OK;
}
