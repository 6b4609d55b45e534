// Resolving group names and matching a candidate name against a list.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "sic/policy/internal/pm_internal.h"
#include "sic/policy/pm_names.h"

// Members of groups nested deeper than this are left out.
static constexpr int PM_MAX_GROUP_DEPTH = 10;

// Breadth-first: for names {G, h1} with G = {h2, G}, level 0 appends h1 and queues G; level 1
// appends h2 and skips G, already expanded, giving h1, h2. The result has no destructor; its slots
// point at strings owned by names and the groups, so it must not outlive them.
PMlist_t *PM_resolve_groups(const PMlist_t *names, const PMlist_t *groups, const PMlist_t *ext_groups)
{
    if (!names)
        return nullptr;
    // One extra byte per slot holds the external-group flag. names->count is only the starting
    // capacity; appends grow it.
    PMlist_t *resolved = PM_list_init(names->title, sizeof(char *), 1, nullptr, nullptr, names->count);
    if (!resolved)
        return nullptr;
    // Level by level, each group expanded once, at the first (least deep)
    // level it is named on: a group named twice, or inside itself, costs
    // no more than its members.
    std::vector<const PMlist_t *> expanded;
    std::vector<const PMlist_t *> level = {names};
    for (int depth = 0; !level.empty(); ++depth) {
        std::vector<const PMlist_t *> next;
        for (const PMlist_t *list : level) {
            for (int i = 0; i < list->count; ++i) {
                const char *name = pm__name(list, i);
                const PMlist_t *group = pm__find_group(groups, name);
                if (!group) {
                    if (PM_list_append_item(resolved, &name) != PM_OK) {
                        PM_list_free(resolved);
                        return nullptr;
                    }
                    *pm__flag(resolved, resolved->count - 1) = pm__find_group(ext_groups, name) ? 1 : 0;
                } else if (depth < PM_MAX_GROUP_DEPTH &&
                           std::find(expanded.begin(), expanded.end(), group) == expanded.end()) {
                    expanded.push_back(group);
                    next.push_back(group);
                }
            }
        }
        // The groups found on this level become the next level; the loop stops on a level that
        // names no new group.
        level.swap(next);
    }
    return resolved;
}

// Reads each name as a DN once into the policy's map. Names already there keep their reading;
// operator[] creates the entry that the read fills.
void pm__remember_dns(_PMpolicy_t *policy, const PMlist_t *names)
{
    for (int i = 0; names && i < names->count; ++i) {
        const char *name = pm__name(names, i);
        if (policy->dn_names.find(std::string_view(name)) == policy->dn_names.end())
            fwDN_match_read(name, policy->dn_names[name]);
    }
}

// Prefers the policy's stored reading. Otherwise it reads into spare, so the returned reference
// lives only as long as spare, and spare is overwritten by the next miss.
const fwDN_match &pm__dn_of(const _PMpolicy_t *policy, const char *name, fwDN_match &spare)
{
    if (policy) {
        const auto found = policy->dn_names.find(std::string_view(name));
        if (found != policy->dn_names.end())
            return found->second;
    }
    fwDN_match_read(name, spare);
    return spare;
}

// Looks first in the policy's map, then under recent.lock in the ring of recent readings, else
// reads anew. The new reading goes into the next ring slot round-robin, replacing the oldest. held
// keeps the reading alive even after its slot is overwritten. The modulo needs at least one entry.
const fwDN_match &pm__query_dn(_PMpolicy_t *policy, const char *name, std::shared_ptr<const fwDN_match> &held)
{
    const auto found = policy->dn_names.find(std::string_view(name));
    if (found != policy->dn_names.end())
        return found->second;
    PMquery_dns_t &recent = policy->query_dns;
    {
        std::lock_guard<std::mutex> guard(recent.lock);
        for (const PMquery_dns_t::entry &entry : recent.entries) {
            if (entry.dn && entry.text == name) {
                held = entry.dn;
                return *held;
            }
        }
    }
    // Read outside the lock: another query may read the same text meanwhile,
    // and both readings are equal.
    auto dn = std::make_shared<fwDN_match>();
    fwDN_match_read(name, *dn);
    held = dn;
    std::lock_guard<std::mutex> guard(recent.lock);
    PMquery_dns_t::entry &slot = recent.entries[recent.next];
    recent.next = (recent.next + 1) % recent.entries.size();
    slot.text = name;
    slot.dn = held;
    return *held;
}

// Empties every ring slot and restarts at slot 0. Readings still held through shared pointers stay
// valid.
void pm__forget_query_dns(_PMpolicy_t *policy)
{
    std::lock_guard<std::mutex> guard(policy->query_dns.lock);
    for (PMquery_dns_t::entry &entry : policy->query_dns.entries)
        entry = PMquery_dns_t::entry();
    policy->query_dns.next = 0;
}

// Tests per resolved name, in order: "ANY"; a flagged external group asks the callbacks, so with
// both callbacks null it never matches; a legal DN candidate compares entities; otherwise text is
// compared without regard to case. Stops at the first match.
int pm__match_names(const char *candidate, const fwDN_match &candidate_dn, const PMlist_t *names,
                    const PMlist_t *groups, const PMlist_t *ext_groups, PMnetobj_func_t func,
                    PMnetobj_ctx_func_t func_ctx, int ctx_id, const _PMpolicy_t *policy)
{
    if (!candidate || !names)
        return 0;
    PMlist_t *resolved = PM_resolve_groups(names, groups, ext_groups);
    if (!resolved) {
        PM_DEBUG("PM_match_names: PM_OUT_OF_MEMORY.");
        return -1;
    }
    // Shared by every name missing from the policy's map; each miss overwrites it.
    fwDN_match spare;
    bool match = false;
    for (int i = 0; !match && i < resolved->count; ++i) {
        const char *name = pm__name(resolved, i);
        if (strcmp(name, "ANY") == 0)
            match = true;
        else if (*pm__flag(resolved, i))
            match = (func && func(candidate, name)) || (func_ctx && func_ctx(candidate, name, ctx_id));
        else if (candidate_dn.legal)
            match = fwDN_match_equal(candidate_dn, pm__dn_of(policy, name, spare));
        else
            match = strcasecmp(candidate, name) == 0;
    }
    PM_list_free(resolved);
    return match ? 1 : 0;
}

// With no policy, every rule name is read as a DN anew on each call.
int PM_match_names(const char *candidate, const PMlist_t *names, const PMlist_t *groups,
                   const PMlist_t *ext_groups, PMnetobj_func_t func, PMnetobj_ctx_func_t func_ctx, int ctx_id)
{
    if (!candidate || !names)
        return 0;
    fwDN_match candidate_dn;
    fwDN_match_read(candidate, candidate_dn);
    return pm__match_names(candidate, candidate_dn, names, groups, ext_groups, func, func_ctx, ctx_id,
                           nullptr);
}
