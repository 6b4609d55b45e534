// What the sources of the policy share: the policy record, its lock, the
// element kinds of its lists and the checks of names.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/debug/debug_gate.h"
#include "cert/dn/dn_compare.h"
#include "sic/policy/pm_list.h"
#include "sic/policy/pm_policy.h"

#define PM_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

// Names read as DNs, by their text; found without making a string.
struct PMtext_hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using PMdn_names_t = std::unordered_map<std::string, fwDN_match, PMtext_hash, std::equal_to<>>;

// The texts of the last queries read as DNs: a peer that connects again
// brings the same texts, which are then not parsed again. Queries share the
// rule lock, so the readings have a lock of their own, and a query holds
// the readings it uses, which a newer text may push out meanwhile.
struct PMquery_dns_t {
    struct entry {
        std::string text;
        std::shared_ptr<const fwDN_match> dn; // null: the slot is free
    };
    std::mutex lock;
    std::array<entry, 8> entries;
    size_t next = 0; // the slot the next new reading takes
};

// A check of one name of a list; true when it passes.
typedef bool (*PMcheck_t)(_PMpolicy_t *policy, const char *name);

struct _PMpolicy_t {
    char *name;
    long version;
    long oldest_version;
    PMnetobj_func_t netobj;
    PMnetobj_ctx_func_t netobj_ctx;
    int (*method_check)(const char *name);
    PMlist_t *services; // PMservice_t, sorted by name
    char *default_dn;   // or null
    PMlist_t *ext_host_groups;
    PMlist_t *host_groups;
    PMlist_t *service_mappings;
    PMlist_t *service_groups;
    PMlist_t *method_groups;
    PMlist_t *port_groups;
    PMlist_t *in_rules;  // PMrule_t *
    PMlist_t *out_rules; // PMrule_t *
    // Queries share it; changes of the rule lists hold it alone.
    std::shared_mutex rules_lock;
    // The names of rules and host groups read as DNs when they were added,
    // so that a query compares without parsing them; changed only under the
    // rule lock held alone.
    PMdn_names_t dn_names;
    // Emptied whenever the rule lock is taken alone, that is at every change
    // of the rules.
    PMquery_dns_t query_dns;
};

// One entry of the service table.
struct PMservice_t {
    uint16_t number;
    char *name;
};

// Slot i of a list and the flag byte after its element.
inline void *pm__item(const PMlist_t *list, int i)
{
    return list->items + static_cast<size_t>(i) * list->stride;
}
inline unsigned char *pm__flag(const PMlist_t *list, int i)
{
    return list->items + static_cast<size_t>(i) * list->stride + list->elem_size;
}
// The element of slot i. A slot with extra bytes after its element leaves
// the next element unaligned: elements are copied out, never read in place.
template <class T> T pm__get(const PMlist_t *list, int i)
{
    T element;
    memcpy(&element, pm__item(list, i), sizeof element);
    return element;
}

// Lists of names: each element a char * the list owns.
PMlist_t *pm__names_new(const char *title, int capacity);
const char *pm__name(const PMlist_t *names, int i);
// The first name, or "" for an empty list.
const char *pm__first_name(const PMlist_t *names);
// Appends a copy of the name; 0 or 2.
int pm__names_add(PMlist_t *names, const char *name);
// Replaces name i by text, which the list takes over.
void pm__names_replace(PMlist_t *names, int i, char *text);
// A deep copy, or null.
PMlist_t *pm__names_copy(const PMlist_t *names);

// Lists of groups: each element a PMlist_t * of names titled with the
// group's name, owned by the list.
PMlist_t *pm__groups_new(const char *title);
inline PMlist_t *pm__group(const PMlist_t *groups, int i)
{
    return pm__get<PMlist_t *>(groups, i);
}
// The group of that name (without regard to case), or null.
PMlist_t *pm__find_group(const PMlist_t *groups, const char *name);
// Lists of rules: each element a PMrule_t * the list owns.
PMlist_t *pm__rules_new(const char *title);
inline struct PMrule_t *pm__rule(const PMlist_t *rules, int i)
{
    return pm__get<struct PMrule_t *>(rules, i);
}

// The position (1 to 21) of a known method name, 0 for another name.
int pm__known_method(const char *name);
// The built-in services, entered into an empty table; 0 or 2.
int pm__enter_builtin_services(PMlist_t *services);
// Sorts the service table by name (then number).
void pm__sort_services(PMlist_t *services);

// Reads the names of the list into the policy's DN names; the caller holds
// the rule lock alone.
void pm__remember_dns(_PMpolicy_t *policy, const PMlist_t *names);
// The name read as a DN: the policy's reading when it has one (policy may
// be null), else name read into spare.
const fwDN_match &pm__dn_of(const _PMpolicy_t *policy, const char *name, fwDN_match &spare);
// A query's text read as a DN: the policy's reading of a rule's name when
// there is one, else a recent query's reading or a new one, which held
// keeps alive for the query.
const fwDN_match &pm__query_dn(_PMpolicy_t *policy, const char *name,
                               std::shared_ptr<const fwDN_match> &held);
// Frees the readings of recent queries.
void pm__forget_query_dns(_PMpolicy_t *policy);
// PM_match_names with the candidate read as a DN by the caller, and the
// names' readings taken from the policy (null: read at each call).
int pm__match_names(const char *candidate, const fwDN_match &candidate_dn, const PMlist_t *names,
                    const PMlist_t *groups, const PMlist_t *ext_groups, PMnetobj_func_t func,
                    PMnetobj_ctx_func_t func_ctx, int ctx_id, const _PMpolicy_t *policy);

// The common name of a DN text; false when it has none.
bool pm__cn_of(const char *dn, std::string &cn);

// 1 when the text is an IPv4 address.
int pm__is_ipv4(const char *text);

// The rule lock, taken alone or shared; false with a line naming who when
// it cannot be taken.
bool pm__lock(_PMpolicy_t *policy, const char *who);
void pm__unlock(_PMpolicy_t *policy);
bool pm__lock_shared(_PMpolicy_t *policy, const char *who);
void pm__unlock_shared(_PMpolicy_t *policy);

// Passes when every name that is neither "ANY" nor a group of the list
// passes the check; an empty list fails. A failing name is logged.
bool PM_policy_check_names(_PMpolicy_t *policy, const PMlist_t *names, const PMlist_t *groups,
                           PMcheck_t check);
bool pm__check_port(_PMpolicy_t *policy, const char *name);
bool pm__check_method(_PMpolicy_t *policy, const char *name);
bool pm__check_service(_PMpolicy_t *policy, const char *name);
