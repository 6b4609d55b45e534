// Rule objects: one policy rule added to every identity of an environment,
// kept by context id so that it can be taken out of all of them again.
#include <cstdlib>

#include "base/container/hash.h"
#include "glue/internal/sic_glue_internal.h"
#include "glue/sic_glue.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_errno.h"
#include "sic/policy/pm_rules.h"

// Bucket count of a rule object's table.
static const int rule_buckets = 253;

NexalSicRule *nexal_create_and_add_sic_rule(_NexalEnv *env, const PMmatch_pattern_t *pattern, int nmethods,
                                            const char *const *methods)
{
    static const char who[] = "nexal_create_and_add_sic_rule";
    if (!env || !pattern || !methods || !env->sic_ids) {
        GLUE_DEBUG("%s: NULL env or pattern or methods", who);
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return nullptr;
    }
    NexalSicRule *rule = static_cast<NexalSicRule *>(calloc(1, sizeof(NexalSicRule)));
    if (rule)
        rule->rules = hash_create_with_destr(rule_buckets, hash_intvalue, hash_intcmp, nullptr, nullptr, 0);
    hash_iterator *it = rule && rule->rules ? hash_iterator_create(env->sic_ids) : nullptr;
    bool added = it != nullptr;
    while (added) {
        NexalSicId *id = static_cast<NexalSicId *>(hash_iterator_next(it));
        if (!id)
            break;
        PMrule_t *pm_rule = nullptr;
        int rc = PM_policy_add_rule(id->policy, pattern, nmethods, methods, PM_RULE_LAST, &pm_rule);
        if (rc != 0) {
            GLUE_DEBUG("%s: failed to add rule to policy rc=%d (ctx id=%d)", who, rc, id->ctx_id);
            added = false;
        } else if (hash_insert(rule->rules, hash_int_key(id->ctx_id), pm_rule) == 0) {
            GLUE_DEBUG("%s: failed to add rule to hash (ctx id=%d)", who, id->ctx_id);
            PM_policy_delete_rule(id->policy, pm_rule);
            added = false;
        }
    }
    if (it)
        hash_iterator_destroy(it);
    if (added)
        return rule;
    // All identities get the rule or none does.
    if (rule && rule->rules)
        nexal_delete_and_destroy_sic_rule(env, rule);
    else
        free(rule);
    nexal_set_errno(-1);
    return nullptr;
}

// An identity destroyed since the rule was added took its policy and the
// rule with it: there is nothing left to delete there, and the others must
// still lose theirs.
int nexal_delete_and_destroy_sic_rule(_NexalEnv *env, NexalSicRule *rule)
{
    static const char who[] = "nexal_delete_and_destroy_sic_rule";
    if (!env || !rule) {
        GLUE_DEBUG("%s: NULL env or rule", who);
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    hash_iterator *it = hash_iterator_create(rule->rules);
    if (!it) {
        GLUE_DEBUG("%s: BAD hent", who);
        nexal_set_errno(-1);
        return -1;
    }
    int result = 0;
    for (; hash_iterator_get_hashent(it); hash_iterator_next_ent(it)) {
        int ctx_id = sic_glue__ctx_of_key(hash_iterator_get_key(it));
        PMrule_t *pm_rule = static_cast<PMrule_t *>(hash_iterator_get_val(it));
        NexalSicId *id = sic_glue__find_sic_id(env, ctx_id);
        if (!id || !id->policy) {
            GLUE_DEBUG("%s: failed to find sic id (ctx id=%d)", who, ctx_id);
            continue;
        }
        int rc = PM_policy_delete_rule(id->policy, pm_rule);
        if (rc != 0) {
            GLUE_DEBUG("%s: failed to delete sic rule rc = %d (ctx id=%d)", who, rc, ctx_id);
            nexal_set_errno(-1);
            result = -1;
            break;
        }
    }
    hash_iterator_destroy(it);
    hash_destroy(rule->rules);
    free(rule);
    return result;
}
