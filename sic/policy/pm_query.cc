// Queries: the methods of the first rule that matches a connection.
#include "sic/policy/pm_query.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sic/policy/internal/pm_internal.h"
#include "sic/policy/pm_names.h"
#include "sic/policy/pm_rules.h"

static char direction_letter(int direction)
{
    return direction == PM_OUTBOUND ? 'O' : 'I';
}

PMsession_t *PM_session_init(const char *src, const char *dst, int direction, uint16_t port,
                             const char *service)
{
    if (!src || !dst || !service || (direction != PM_INBOUND && direction != PM_OUTBOUND)) {
        PM_DEBUG("PM_session_init: PM_ILLEGAL_PARAMETER.");
        return nullptr;
    }
    auto *session = static_cast<PMsession_t *>(calloc(1, sizeof(PMsession_t)));
    if (!session)
        return nullptr;
    session->src = strdup(src);
    session->dst = strdup(dst);
    session->service = strdup(service);
    session->direction = direction;
    session->port = port;
    if (!session->src || !session->dst || !session->service) {
        PM_DEBUG("PM_session_init: PM_OUT_OF_MEMORY.");
        PM_session_free(session);
        return nullptr;
    }
    PM_DEBUG("PM_session_init: given session %c(%s;%s;%d;%s).", direction_letter(direction), src, dst, port,
             service);
    return session;
}

void PM_session_free(PMsession_t *session)
{
    if (!session)
        return;
    free(session->src);
    free(session->dst);
    free(session->service);
    free(session);
}

namespace {

// What a query compares the rules with.
struct Candidates {
    std::string src;
    std::string dst;
    bool dst_usable; // false: a DN without a common name matches no rule
    std::string port;
    // Each text read as a DN for the whole query: the policy's reading when
    // the text is a name it has read, else a recent query's or the query's
    // own, held here.
    const fwDN_match *service_dn, *src_dn, *dst_dn, *port_dn;
    std::shared_ptr<const fwDN_match> own_service, own_src, own_dst, own_port;
};

// The method names of an answer, before they become PMmethod_t records.
using Answer = std::vector<std::string>;

} // namespace

// Each text is read as a DN once, and read again only where it changed.
// Under the shared rule lock, so that the policy's readings can serve.
static bool prepare(_PMpolicy_t *policy, const PMsession_t *session, Candidates &c)
{
    c.src = session->src;
    c.src_dn = &pm__query_dn(policy, session->src, c.own_src);
    if (policy->default_dn && !c.src_dn->legal) {
        char *dn = PM_sicname_to_dn(policy, session->src);
        if (!dn)
            return false;
        c.src = dn;
        free(dn);
        c.src_dn = &pm__query_dn(policy, c.src.c_str(), c.own_src);
    }
    c.dst = session->dst;
    c.dst_usable = true;
    c.dst_dn = &pm__query_dn(policy, session->dst, c.own_dst);
    if (!policy->default_dn && c.dst_dn->legal) {
        c.dst_usable = pm__cn_of(session->dst, c.dst);
        c.dst_dn = &pm__query_dn(policy, c.dst.c_str(), c.own_dst);
    }
    c.port = std::to_string(session->port);
    c.service_dn = &pm__query_dn(policy, session->service, c.own_service);
    c.port_dn = &pm__query_dn(policy, c.port.c_str(), c.own_port);
    return true;
}

// 1 when the rule matches, 0 when not, -1 when memory runs out. The
// queried policy holds the readings of the rule's names.
static int rule_matches(const _PMpolicy_t *policy, const PMrule_t *rule, const PMsession_t *session,
                        const Candidates &c, int ctx_id)
{
    const _PMpolicy_t *p = rule->policy;
    int rc = pm__match_names(session->service, *c.service_dn, rule->services, p->service_groups, nullptr,
                             nullptr, nullptr, ctx_id, policy);
    if (rc == 1)
        rc = pm__match_names(c.src.c_str(), *c.src_dn, rule->apply, p->host_groups, p->ext_host_groups,
                             p->netobj, p->netobj_ctx, ctx_id, policy);
    if (rc == 1)
        rc = c.dst_usable ? pm__match_names(c.dst.c_str(), *c.dst_dn, rule->peer, p->host_groups,
                                            p->ext_host_groups, p->netobj, p->netobj_ctx, ctx_id, policy)
                          : 0;
    if (rc == 1)
        rc = pm__match_names(c.port.c_str(), *c.port_dn, rule->ports, p->port_groups, nullptr, nullptr,
                             nullptr, ctx_id, policy);
    return rc;
}

// The rule's methods, a method group of the queried policy replaced by its
// members in place.
static void rule_methods(_PMpolicy_t *policy, const PMrule_t *rule, Answer &answer)
{
    for (int i = 0; i < rule->methods->count; ++i) {
        const char *method = pm__name(rule->methods, i);
        const PMlist_t *group = pm__find_group(policy->method_groups, method);
        if (!group) {
            answer.push_back(method);
            continue;
        }
        for (int j = 0; j < group->count; ++j)
            answer.push_back(pm__name(group, j));
    }
}

// Finds the answer under the shared lock; a code.
static int find_answer(_PMpolicy_t *policy, const PMsession_t *session, int ctx_id, Answer &answer)
{
    static const char who[] = "PM_policy_query";
    Candidates c;
    if (!pm__lock_shared(policy, who))
        return PM_LOCK_FAIL;
    if (!prepare(policy, session, c)) {
        pm__unlock_shared(policy);
        return PM_OUT_OF_MEMORY;
    }
    const PMlist_t *rules = session->direction == PM_INBOUND ? policy->in_rules : policy->out_rules;
    int rc = 0;
    int i = 0;
    for (; i < rules->count; ++i) {
        rc = rule_matches(policy, pm__rule(rules, i), session, c, ctx_id);
        if (rc != 0)
            break;
    }
    if (rc == 1) {
        const PMrule_t *rule = pm__rule(rules, i);
        rule_methods(policy, rule, answer);
        PM_DEBUG("%s: rule found (%s;%s;%s;%s;%s(1/%d)).", who, pm__first_name(rule->apply),
                 pm__first_name(rule->peer), pm__first_name(rule->ports), pm__first_name(rule->services),
                 pm__first_name(rule->methods), rule->methods->count);
    }
    pm__unlock_shared(policy);
    if (rc < 0)
        return PM_OUT_OF_MEMORY;
    if (rc == 0) {
        PM_DEBUG("%s: rule not found.", who);
        answer.push_back("deny");
    }
    return PM_OK;
}

int PM_policy_query_ctx(_PMpolicy_t *policy, const PMsession_t *session, int *count, PMmethod_t ***methods,
                        int ctx_id)
{
    static const char who[] = "PM_policy_query";
    if (!policy || !session || !count || !methods ||
        (session->direction != PM_INBOUND && session->direction != PM_OUTBOUND)) {
        PM_DEBUG("%s: PM_ILLEGAL_PARAMETER.", who);
        return PM_ILLEGAL_PARAMETER;
    }
    PM_DEBUG("%s: input session %c(%s;%s;%d;%s).", who, direction_letter(session->direction), session->src,
             session->dst, session->port, session->service);
    Answer answer;
    int rc = find_answer(policy, session, ctx_id, answer);
    if (rc != PM_OK)
        return rc;
    auto **array = static_cast<PMmethod_t **>(calloc(answer.size() + 1, sizeof(PMmethod_t *)));
    for (size_t i = 0; array && i < answer.size(); ++i) {
        array[i] = PM_method_init(answer[i].c_str());
        if (!array[i]) {
            PM_method_array_free(static_cast<int>(i), array);
            array = nullptr;
        }
    }
    if (!array) {
        PM_DEBUG("%s: PM_OUT_OF_MEMORY.", who);
        return PM_OUT_OF_MEMORY;
    }
    *count = static_cast<int>(answer.size());
    *methods = array;
    PM_DEBUG("%s: finished successfully. 1st method = %s", who, answer.empty() ? "" : answer[0].c_str());
    return PM_OK;
}

int PM_policy_query(_PMpolicy_t *policy, const PMsession_t *session, int *count, PMmethod_t ***methods)
{
    return PM_policy_query_ctx(policy, session, count, methods, 0);
}
