// Helpers of the policy tests: an owned policy, a query that answers the
// method names, and a policy read from a text.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sic/policy/internal/pm_internal.h"
#include "sic/policy/pm_file.h"
#include "sic/policy/pm_names.h"
#include "sic/policy/pm_policy.h"
#include "sic/policy/pm_query.h"
#include "sic/policy/pm_rules.h"
#include "support/temp_dir.h"

using Names = std::vector<std::string>;

struct PolicyDeleter {
    void operator()(_PMpolicy_t *p) const { PM_policy_destroy(p); }
};
using Policy = std::unique_ptr<_PMpolicy_t, PolicyDeleter>;

inline Policy make_policy()
{
    return Policy(PM_policy_create("test"));
}

// The names of a list.
inline Names names_of(const PMlist_t *list)
{
    Names out;
    for (int i = 0; list && i < list->count; ++i)
        out.push_back(pm__name(list, i));
    return out;
}

// The answer of a query as method names; {"<code N>"} when it fails.
inline Names query(_PMpolicy_t *policy, const char *src, const char *dst, int direction, int port,
                   const char *service, int ctx_id = 0)
{
    PMsession_t *session = PM_session_init(src, dst, direction, static_cast<uint16_t>(port), service);
    if (!session)
        return {"<no session>"};
    int count = 0;
    PMmethod_t **methods = nullptr;
    int rc = PM_policy_query_ctx(policy, session, &count, &methods, ctx_id);
    PM_session_free(session);
    if (rc != PM_OK)
        return {"<code " + std::to_string(rc) + ">"};
    Names out;
    for (int i = 0; i < count; ++i)
        out.push_back(PM_method_get_name(methods[i]));
    PM_method_array_free(count, methods);
    return out;
}

// Adds a rule with the methods given as a list; the code.
inline int add_rule(_PMpolicy_t *policy, const char *src, const char *dst, int direction, const char *ports,
                    const char *services, const Names &methods, int position = PM_RULE_LAST)
{
    PMmatch_pattern_t *pattern = PM_match_pattern_init(src, dst, direction, ports, services);
    if (!pattern)
        return -1;
    std::vector<const char *> texts;
    for (const std::string &m : methods)
        texts.push_back(m.c_str());
    int rc =
        PM_policy_add_rule(policy, pattern, static_cast<int>(texts.size()), texts.data(), position, nullptr);
    PM_match_pattern_free(pattern);
    return rc;
}

// The head of a policy file that every reader accepts.
inline const char *file_head()
{
    return "#!Format 2.0\n";
}

// Reads the text as a policy file into the policy; the code.
inline int read_text(_PMpolicy_t *policy, const std::string &text)
{
    TempDir dir;
    return PM_policy_read(policy, dir.write("policy.C", text).c_str());
}
