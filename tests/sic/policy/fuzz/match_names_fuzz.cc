// Matches an arbitrary name against arbitrary rules and groups. The input's
// lines: a candidate name, the names of a rule, then host groups as
// "group: members" and method groups as "+group: members".
#include <cstdint>
#include <sstream>
#include <string>

#include "sic/policy/internal/pm_internal.h"
#include "sic/policy/pm_names.h"
#include "sic/policy/pm_query.h"
#include "sic/policy/pm_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The whole input, NULs included, is put into the stream, but every later call takes c_str(),
    // so a line's text stops at its first NUL.
    std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
    std::string candidate, rule_names, line;
    // Missing lines leave candidate or rule_names empty, and the empty strings still go through
    // every call below.
    std::getline(in, candidate);
    std::getline(in, rule_names);
    _PMpolicy_t *policy = PM_policy_create("fuzz");
    while (std::getline(in, line)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // A leading '+' sends the line to the method groups. The group name lies between that mark
        // and the first colon, and the members are the rest of the line. For "+:x", colon is 1, so
        // the name is empty.
        bool methods = !line.empty() && line[0] == '+';
        std::string group = line.substr(methods ? 1 : 0, colon - (methods ? 1 : 0));
        PM_policy_add_name_to_group(policy, methods ? PM_METHOD_GROUP : PM_HOST_GROUP, group.c_str(),
                                    line.c_str() + colon + 1);
    }

    PMlist_t *names = nullptr;
    // Only a list that parsed is matched and freed, while the comparison below runs on the raw
    // text whatever happened here.
    if (PM_names_from_text(rule_names.c_str(), "fuzz", &names) == PM_OK) {
        PM_match_names(candidate.c_str(), names, policy->host_groups, policy->ext_host_groups, nullptr,
                       nullptr, 0);
        PM_list_free(names);
    }
    PM_compare_sicnames(policy, rule_names.c_str(), candidate.c_str());

    const char *methods[] = {"sslca", "fwn1"};
    // The rule names serve as both names of the pattern, so the rule and the session built from
    // the candidate can meet in a query.
    PMmatch_pattern_t *pattern =
        PM_match_pattern_init(rule_names.c_str(), rule_names.c_str(), PM_INBOUND, "ANY", "ANY");
    if (pattern && PM_policy_add_rule(policy, pattern, 2, methods, PM_RULE_LAST, nullptr) == PM_OK) {
        PM_apply_default_dn(policy, candidate.c_str());
        PMsession_t *session = PM_session_init(candidate.c_str(), candidate.c_str(), PM_INBOUND, 1, "lea");
        int count = 0;
        PMmethod_t **answer = nullptr;
        // The method array is freed only when the query returns PM_OK.
        if (session && PM_policy_query(policy, session, &count, &answer) == PM_OK)
            PM_method_array_free(count, answer);
        PM_session_free(session);
    }
    PM_match_pattern_free(pattern);
    PM_policy_destroy(policy);
    return 0;
}
