// The default DN of a policy and the conversion of plain names into DNs.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cert/dn/dn_flat.h"
#include "sic/policy/internal/pm_internal.h"
#include "sic/policy/pm_file.h"
#include "sic/policy/pm_names.h"
#include "sic/policy/pm_rules.h"

// Room for the normalised text of a name made from texts of len bytes:
// escapes and hex forms grow it, never beyond this.
static size_t dn_room(size_t len)
{
    // Example: texts of 10 bytes get 4 * 10 + 64 = 104 bytes.
    return 4 * len + 64;
}

bool pm__cn_of(const char *dn, std::string &cn)
{
    std::vector<char> buf(dn_room(strlen(dn)));
    // A non-zero result means no common name could be taken from the text, and cn is then left
    // unchanged.
    if (fwDN_CN_from_string(dn, buf.data(), static_cast<int>(buf.size())) != 0)
        return false;
    cn = buf.data();
    return true;
}

// Prefixes "cn=" to the name and adds the default DN when there is one. When adding fails, or
// there is no default DN, it answers the bare "cn=name". The result is heap memory the caller
// frees.
char *PM_name_to_cn_dn(_PMpolicy_t *policy, const char *name)
{
    if (!policy || !name)
        return nullptr;
    std::string rdn = std::string("cn=") + name;
    if (policy->default_dn) {
        std::vector<char> dn(dn_room(rdn.size() + strlen(policy->default_dn)));
        if (fwDN_add_CN(policy->default_dn, rdn.c_str(), dn.data(), static_cast<int>(dn.size())) == 0)
            return strdup(dn.data());
    }
    return strdup(rdn.c_str());
}

// Whether a rule's name stands for a plain name that the default DN turns
// into a DN.
static bool plain_name(_PMpolicy_t *policy, const char *name)
{
    // ANY, ME, names of host groups or external groups, DNs and IPv4 addresses are kept as
    // written. Only other names get the default DN.
    return strcmp(name, "ANY") != 0 && strcmp(name, "ME") != 0 &&
           !pm__find_group(policy->host_groups, name) && !pm__find_group(policy->ext_host_groups, name) &&
           !fwDN_IsLegalDN(name) && !pm__is_ipv4(name);
}

// Names are replaced in place, and the DN readings of the whole list, converted or not, are then
// remembered for queries. An out-of-memory stop leaves the earlier names converted but
// unremembered. The caller holds the rule lock alone.
static int convert_names(_PMpolicy_t *policy, PMlist_t *names)
{
    for (int i = 0; i < names->count; ++i) {
        if (!plain_name(policy, pm__name(names, i)))
            continue;
        char *dn = PM_name_to_cn_dn(policy, pm__name(names, i));
        if (!dn)
            return PM_OUT_OF_MEMORY;
        pm__names_replace(names, i, dn);
    }
    pm__remember_dns(policy, names);
    return PM_OK;
}

int PM_policy_DN_conversion(_PMpolicy_t *policy)
{
    if (!policy)
        return PM_ILLEGAL_PARAMETER;
    // Without a default DN there is nothing to convert, so the lock is not taken.
    if (!policy->default_dn)
        return PM_OK;
    if (!pm__lock(policy, "PM_policy_DN_conversion"))
        return PM_LOCK_FAIL;
    int rc = PM_OK;
    for (PMlist_t *rules : {policy->out_rules, policy->in_rules}) {
        // Testing rc here ends each inner loop after a failure, so no later rule is touched.
        for (int i = 0; rc == PM_OK && i < rules->count; ++i) {
            // Both name lists of each rule are converted: apply first, then peer.
            rc = convert_names(policy, pm__rule(rules, i)->apply);
            if (rc == PM_OK)
                rc = convert_names(policy, pm__rule(rules, i)->peer);
        }
    }
    pm__unlock(policy);
    if (rc != PM_OK)
        PM_DEBUG("PM_policy_DN_conversion: PM_OUT_OF_MEMORY.");
    return rc;
}

int PM_apply_default_dn(_PMpolicy_t *policy, const char *own_name)
{
    if (!policy || !own_name)
        return PM_ILLEGAL_PARAMETER;
    std::string name = own_name;
    // A name quoted as a whole loses its quotes, e.g. "\"cn=gw,o=x\"" becomes cn=gw,o=x.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        name = name.substr(1, name.size() - 2);
    int rc = PM_OK;
    std::vector<char> ca_dn(dn_room(name.size()));
    // Only a legal DN whose CN can be removed sets the default DN. Any other name keeps the old
    // default and still returns PM_OK after printing.
    if (fwDN_IsLegalDN(name.c_str()) &&
        fwDN_remove_CN(name.c_str(), ca_dn.data(), static_cast<int>(ca_dn.size())) == 0) {
        char *copy = strdup(ca_dn.data());
        if (copy) {
            // The old default DN is freed only once its copy exists, so an allocation failure
            // keeps the previous one.
            free(policy->default_dn);
            policy->default_dn = copy;
            PM_DEBUG("PM_apply_default_dn: ca_dn = [%s].", copy);
            rc = PM_policy_DN_conversion(policy);
        } else {
            rc = PM_OUT_OF_MEMORY;
        }
    }
    PM_policy_print(policy);
    if (rc == PM_OK)
        PM_DEBUG("PM_apply_default_dn: finished successfully.");
    return rc;
}

char *PM_sicname_to_dn(_PMpolicy_t *policy, const char *name)
{
    if (!policy || !name)
        return nullptr;
    // Names that need no default DN are returned as copies. The caller frees either result.
    if (!policy->default_dn || fwDN_IsLegalDN(name) || pm__is_ipv4(name))
        return strdup(name);
    return PM_name_to_cn_dn(policy, name);
}

// A DN becomes its common name when the policy has no default DN.
static std::string normalised(_PMpolicy_t *policy, const char *name)
{
    // With no default DN a DN is compared by its CN, so "cn=gw,o=x" can match a plain "gw" through
    // the case-insensitive text comparison.
    std::string cn;
    if (!policy->default_dn && fwDN_IsLegalDN(name) && pm__cn_of(name, cn))
        return cn;
    return name;
}

// Answers 0 for a match and 1 otherwise, also for null arguments or names text that cannot be
// split.
int PM_compare_sicnames(_PMpolicy_t *policy, const char *names, const char *name)
{
    if (!policy || !names || !name)
        return 1;
    PMlist_t *list = nullptr;
    if (PM_names_from_text(names, "names", &list) != PM_OK)
        return 1;
    std::string wanted = normalised(policy, name);
    // The wanted name is compared with every name of the list: read once.
    fwDN_match wanted_dn, other_dn;
    fwDN_match_read(wanted.c_str(), wanted_dn);
    bool equal = false;
    for (int i = 0; !equal && i < list->count; ++i) {
        std::string other = normalised(policy, pm__name(list, i));
        fwDN_match_read(other.c_str(), other_dn);
        // With a default DN, a plain list name compared against a DN is first turned into a DN
        // under that default.
        if (policy->default_dn && wanted_dn.legal && !other_dn.legal) {
            char *dn = PM_name_to_cn_dn(policy, other.c_str());
            // An allocation failure ends the search as "not equal".
            if (!dn)
                break;
            other = dn;
            free(dn);
            fwDN_match_read(other.c_str(), other_dn);
        }
        // Legal DNs are compared as DNs; other names are compared as text without regard to case.
        if (other_dn.legal)
            equal = fwDN_match_equal(other_dn, wanted_dn);
        else
            equal = strcasecmp(other.c_str(), wanted.c_str()) == 0;
    }
    PM_list_free(list);
    return equal ? 0 : 1;
}
