// The SIC policy: which authentication methods a secure-channel connection
// may use, chosen by the direction of the connection, its source (the local
// entity the rules apply to), its destination (the peer), port and service.
// Names in the rules may be SIC names (distinguished names), plain names,
// IPv4 addresses, "ANY", or names of groups.
//
// Every operation answers one of the codes below (or none). Group lists,
// the service table and the default DN are set up before queries start;
// the rule lists are guarded by the policy's lock.
#pragma once

#include <cstdint>

#include "sic/policy/pm_list.h"

enum {
    PM_OK = 0,
    PM_INCOMPATIBLE_VERSIONS = 1,
    PM_OUT_OF_MEMORY = 2,
    PM_FILE_OPEN_FAIL = 3,
    PM_BAD_POLICY_SOURCE = 5,
    PM_BAD_SERVICE_NAME = 6,
    PM_BAD_PORT_NUMBER = 7,
    PM_BAD_METHOD_NAME = 8,
    PM_ILLEGAL_PARAMETER = 9,
    PM_LOCK_FAIL = 11,
};

// Version of the policy this code writes, and the oldest it reads.
constexpr long PM_POLICY_VERSION = 5301;
constexpr long PM_POLICY_OLDEST_VERSION = 5018;

// Kinds of groups of PM_policy_add_name_to_group.
enum {
    PM_HOST_GROUP = 0,
    PM_SERVICE_GROUP = 1,
    PM_PORT_GROUP = 2,
    PM_METHOD_GROUP = 3,
    PM_SERVICE_MAPPING = 4
};

// Membership of a candidate name in an external group: non-zero for a
// member.
typedef int (*PMnetobj_func_t)(const char *candidate, const char *group);
typedef int (*PMnetobj_ctx_func_t)(const char *candidate, const char *group, int ctx_id);

struct _PMpolicy_t;

// A new policy with the built-in service table and an empty "ME" group, or
// none.
_PMpolicy_t *PM_policy_create(const char *name);
int PM_policy_destroy(_PMpolicy_t *policy);

// Finds the group of that kind by name (or appends a new one) and appends
// the names (a DN as one name, else the split list).
int PM_policy_add_name_to_group(_PMpolicy_t *policy, int kind, const char *group, const char *names);
// Adds the names to the group "ME", then converts the rules' plain names.
int PM_policy_set_local_names(_PMpolicy_t *policy, const char *names);
// Replaces the external host groups with one empty group per name.
int PM_set_external_host_groups(_PMpolicy_t *policy, int count, const char *const *names);
// Each installs its callback and clears the other one.
int PM_policy_set_netobj_func(_PMpolicy_t *policy, PMnetobj_func_t func);
int PM_policy_set_netobj_func_ctx(_PMpolicy_t *policy, PMnetobj_ctx_func_t func);

// The own SIC name (quotes around it allowed), when it is a DN, loses its
// common name and the rest becomes the default DN; then the rules' plain
// names are converted.
int PM_apply_default_dn(_PMpolicy_t *policy, const char *own_name);
// In the source and destination names of every rule, each name that is not
// "ANY", a group, a DN or an IPv4 address becomes its DN under the default
// DN. Nothing without a default DN.
int PM_policy_DN_conversion(_PMpolicy_t *policy);
// "cn=<name>" put in front of the default DN, or that RDN alone when the
// two do not make a DN; a new text, or none.
char *PM_name_to_cn_dn(_PMpolicy_t *policy, const char *name);
// A new text: a copy of the name when it is a DN or an IPv4 address or the
// policy has no default DN, else its DN as made above.
char *PM_sicname_to_dn(_PMpolicy_t *policy, const char *name);
// 0 when the name names the same entity as one of the names, else 1.
int PM_compare_sicnames(_PMpolicy_t *policy, const char *names, const char *name);
