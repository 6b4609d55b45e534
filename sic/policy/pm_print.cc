// The policy written to the debug log.
#include <cstdlib>

#include "sic/policy/internal/pm_internal.h"
#include "sic/policy/pm_file.h"

// PM_DEBUG_LEVEL when set, else 3 while the debug topic "PM" is on.
static int print_level()
{
    const char *level = getenv("PM_DEBUG_LEVEL");
    if (level)
        return atoi(level);
    return TdMatchTopics("PM", 3) ? 3 : 0;
}

void PM_policy_print(_PMpolicy_t *policy)
{
    if (!policy || print_level() <= 2)
        return;
    PM_list_print(policy->host_groups);
    PM_list_print(policy->services);
    PM_list_print(policy->service_mappings);
    PM_list_print(policy->service_groups);
    PM_list_print(policy->method_groups);
    PM_list_print(policy->port_groups);
    if (!pm__lock_shared(policy, "PM_policy_print"))
        return;
    PM_list_print(policy->out_rules);
    PM_list_print(policy->in_rules);
    pm__unlock_shared(policy);
}
