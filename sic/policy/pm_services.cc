// The service table: look-ups, new entries and the service mappings.
#include "sic/policy/pm_services.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sic/policy/internal/pm_internal.h"

// The table has no extra bytes after its elements: its slots form an array
// of PMservice_t.
static const PMservice_t *service_at(const PMlist_t *services, int i)
{
    return static_cast<const PMservice_t *>(pm__item(services, i));
}

uint16_t PM_service_get_num(_PMpolicy_t *policy, const char *name)
{
    if (!policy || !name)
        return 0;
    int low = 0;
    int high = policy->services->count - 1;
    while (low <= high) {
        int mid = low + (high - low) / 2;
        const PMservice_t *service = service_at(policy->services, mid);
        int order = strcmp(name, service->name);
        if (order == 0)
            return service->number;
        if (order < 0)
            high = mid - 1;
        else
            low = mid + 1;
    }
    return 0;
}

const char *PM_service_get_name(_PMpolicy_t *policy, uint16_t number)
{
    if (!policy)
        return nullptr;
    for (int i = 0; i < policy->services->count; ++i)
        if (service_at(policy->services, i)->number == number)
            return service_at(policy->services, i)->name;
    return nullptr;
}

// Appends an entry without sorting the table again.
static int add_service(_PMpolicy_t *policy, const char *name, int number)
{
    if (!policy || !name || number < 1 || number > UINT16_MAX)
        return PM_ILLEGAL_PARAMETER;
    PMservice_t entry = {static_cast<uint16_t>(number), strdup(name)};
    if (!entry.name)
        return PM_OUT_OF_MEMORY;
    int rc = PM_list_append_item(policy->services, &entry);
    if (rc != PM_OK)
        free(entry.name);
    return rc;
}

int PM_policy_add_srv_map(_PMpolicy_t *policy, const char *name, int number)
{
    // Look-ups search by name: the table stays sorted.
    int rc = add_service(policy, name, number);
    if (rc == PM_OK)
        pm__sort_services(policy->services);
    return rc;
}

static bool all_digits(const char *text)
{
    for (; *text; ++text)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

// Enters one mapping "name=number"; a code.
static int map_service(_PMpolicy_t *policy, const char *member)
{
    static const char who[] = "PM_policy_update_service_table";
    size_t name_len = strcspn(member, "= ");
    std::string name(member, name_len);
    const char *number_text = member[name_len] ? member + name_len + 1 : member + name_len;
    if (!all_digits(number_text)) {
        PM_DEBUG("%s: accepting numbers only (%s)", who, member);
        return PM_BAD_SERVICE_NAME;
    }
    // Kept as a 16-bit number, as the wire carries it; a number that comes
    // to 0 (none given) is looked up as a service name.
    auto number = static_cast<uint16_t>(strtoul(number_text, nullptr, 10));
    if (number == 0) {
        number = PM_service_get_num(policy, number_text);
        if (number == 0) {
            PM_DEBUG("%s: PM_BAD_SERVICE_NAME (%s)", who, member);
            return PM_BAD_SERVICE_NAME;
        }
    }
    // The mappings of an earlier section are entered again with a later one.
    const char *held = PM_service_get_name(policy, number);
    if (held && name == held)
        return PM_OK;
    if (held) {
        PM_DEBUG("%s: service num already exists(%s)", who, member);
        return PM_BAD_SERVICE_NAME;
    }
    if (PM_service_get_num(policy, name.c_str()) != 0) {
        PM_DEBUG("%s: service name already exists(%s)", who, member);
        return PM_BAD_SERVICE_NAME;
    }
    return add_service(policy, name.c_str(), number);
}

int PM_policy_update_service_table(_PMpolicy_t *policy)
{
    if (!policy)
        return PM_ILLEGAL_PARAMETER;
    int rc = PM_OK;
    const PMlist_t *mappings = policy->service_mappings;
    for (int g = 0; rc == PM_OK && g < mappings->count; ++g) {
        const PMlist_t *group = pm__group(mappings, g);
        for (int i = 0; rc == PM_OK && i < group->count; ++i) {
            rc = map_service(policy, pm__name(group, i));
            // Later look-ups of this pass search by name.
            pm__sort_services(policy->services);
        }
    }
    return rc;
}
