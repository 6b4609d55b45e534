// Creation and destruction of a policy, its lock, and the known methods.
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

#include "runtime/resolve/host_names.h"
#include "sic/methods/sic_method_table.h"
#include "sic/policy/internal/pm_internal.h"

// A policy knows the names of the library's method table, each by its
// number there.
int pm__known_method(const char *name)
{
    // An unknown name gives 0.
    const SicMethodRow *row = sic_method_row(name);
    return row ? row->policy_number : 0;
}

// A null text gives 0 instead of reaching isipaddr.
int pm__is_ipv4(const char *text)
{
    return text && isipaddr(text) ? 1 : 0;
}

// Exclusive lock. While it is held no query holds the shared lock, so the recent-query DN ring is
// emptied without racing a reader. A lock that throws system_error gives false, and the caller
// must then not unlock.
bool pm__lock(_PMpolicy_t *policy, const char *who)
{
    try {
        policy->rules_lock.lock();
        pm__forget_query_dns(policy);
        return true;
    } catch (const std::system_error &) {
        PM_DEBUG("%s: PM_LOCK_FAIL.", who);
        return false;
    }
}

void pm__unlock(_PMpolicy_t *policy)
{
    policy->rules_lock.unlock();
}

// Shared lock for queries; unlike pm__lock it leaves the DN ring alone.
bool pm__lock_shared(_PMpolicy_t *policy, const char *who)
{
    try {
        policy->rules_lock.lock_shared();
        return true;
    } catch (const std::system_error &) {
        PM_DEBUG("%s: PM_LOCK_FAIL.", who);
        return false;
    }
}

void pm__unlock_shared(_PMpolicy_t *policy)
{
    policy->rules_lock.unlock_shared();
}

// Services are stored by value in their slots, so only the name string is freed.
static void free_service(void *item)
{
    free(static_cast<PMservice_t *>(item)->name);
}

static void print_service(const void *item)
{
    const auto *service = static_cast<const PMservice_t *>(item);
    PM_DEBUG("\t%u\t%s", service->number, service->name);
}

// Makes every list of a new policy, with the group "ME" and the built-in
// services; false when memory runs out.
static bool make_lists(_PMpolicy_t *policy)
{
    policy->services =
        PM_list_init("service table", sizeof(PMservice_t), 0, free_service, print_service, 128);
    policy->ext_host_groups = pm__groups_new("ext host groups");
    policy->host_groups = pm__groups_new("host groups");
    policy->service_groups = pm__groups_new("service groups");
    policy->service_mappings = pm__groups_new("service mappings");
    policy->method_groups = pm__groups_new("methods groups");
    policy->port_groups = pm__groups_new("methods ports");
    policy->in_rules = pm__rules_new("in rules");
    policy->out_rules = pm__rules_new("out rules");
    // On failure the lists made so far are left for free_policy, which PM_policy_create calls.
    if (!policy->services || !policy->ext_host_groups || !policy->host_groups || !policy->service_groups ||
        !policy->service_mappings || !policy->method_groups || !policy->port_groups || !policy->in_rules ||
        !policy->out_rules)
        return false;
    PMlist_t *me = pm__names_new("ME", 4);
    // If the append fails, host_groups does not hold me yet, so me is freed here.
    if (!me || PM_list_append_item(policy->host_groups, &me) != PM_OK) {
        PM_list_free(me);
        return false;
    }
    if (pm__enter_builtin_services(policy->services) != PM_OK)
        return false;
    // Sorted only after the built-ins are entered.
    pm__sort_services(policy->services);
    return true;
}

// Also serves a partly built policy: members never made are still null, and PM_list_free accepts
// null.
static void free_policy(_PMpolicy_t *policy)
{
    PM_list_free(policy->services);
    PM_list_free(policy->ext_host_groups);
    PM_list_free(policy->host_groups);
    PM_list_free(policy->service_groups);
    PM_list_free(policy->service_mappings);
    PM_list_free(policy->method_groups);
    PM_list_free(policy->port_groups);
    PM_list_free(policy->in_rules);
    PM_list_free(policy->out_rules);
    free(policy->default_dn);
    free(policy->name);
    delete policy;
}

_PMpolicy_t *PM_policy_create(const char *name)
{
    PM_DEBUG("PM_policy_create: version %ld.", PM_POLICY_VERSION);
    // The braces zero-initialize every member, so make_lists may fail at any point and free_policy
    // still sees null for the lists not yet made.
    auto *policy = new (std::nothrow) _PMpolicy_t{};
    if (!policy) {
        PM_DEBUG("PM_policy_create: PM_OUT_OF_MEMORY.");
        return nullptr;
    }
    policy->version = PM_POLICY_VERSION;
    policy->oldest_version = PM_POLICY_OLDEST_VERSION;
    policy->method_check = pm__known_method;
    // A null name is stored as an empty copy.
    policy->name = strdup(name ? name : "");
    if (!policy->name || !make_lists(policy)) {
        PM_DEBUG("PM_policy_create: PM_OUT_OF_MEMORY.");
        free_policy(policy);
        return nullptr;
    }
    PM_DEBUG("PM_policy_create: finished successfully.");
    return policy;
}

// A null policy gives PM_ILLEGAL_PARAMETER and nothing is freed.
int PM_policy_destroy(_PMpolicy_t *policy)
{
    if (!policy)
        return PM_ILLEGAL_PARAMETER;
    free_policy(policy);
    PM_DEBUG("PM_policy_destroy: finished successfully.");
    return PM_OK;
}
