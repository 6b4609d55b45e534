// One policy rule with one method for every identity, added and deleted by
// the application.
#include "glue/internal/sic_glue_internal.h"
#include "glue/sic_glue.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_errno.h"
#include "sic/policy/pm_rules.h"

int nexal_add_sic_rule(_NexalEnv *env, int direction, const char *apply_to, const char *peer,
                       const char *port, const char *service, const char *method, NexalSicRule **rule)
{
    static const char who[] = "nexal_add_sic_rule";
    // Every text must be given. The direction is passed to the pattern as it is: 0 for inbound, 1
    // for outbound.
    if (!env || !sic_glue__given(apply_to) || !sic_glue__given(peer) || !sic_glue__given(port) ||
        !sic_glue__given(service) || !sic_glue__given(method) || !rule) {
        GLUE_DEBUG("%s: NULL parameters", who);
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    // With a sic_env callback the identities are not in the env's table, so the rule could not
    // reach all of them.
    if (env->sic_env) {
        GLUE_DEBUG("%s: Cannot add rule - no access to all SIC identities", who);
        nexal_set_errno(NEXAL_ERR_MULTI_SIC);
        return -1;
    }
    PMmatch_pattern_t *pattern = PM_match_pattern_init(apply_to, peer, direction, port, service);
    if (!pattern) {
        GLUE_DEBUG("%s: Could not init PM pattern", who);
        nexal_set_errno(-1);
        return -1;
    }
    // This is a one-element list, since this call takes a single method.
    const char *methods[] = {method};
    NexalSicRule *added = nexal_create_and_add_sic_rule(env, pattern, 1, methods);
    // The pattern is freed whether the add succeeded or not.
    PM_match_pattern_free(pattern);
    if (!added) {
        GLUE_DEBUG("%s: Could not add nexal sic rule", who);
        nexal_set_errno(-1);
        return -1;
    }
    *rule = added;
    return 0;
}

int nexal_delete_sic_rule(_NexalEnv *env, NexalSicRule *rule)
{
    static const char who[] = "nexal_delete_sic_rule";
    if (!env || !rule) {
        GLUE_DEBUG("%s: NULL parameters", who);
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    // Once the rule's table can be walked, the object is freed whatever the result, so the caller
    // must not use it after this call.
    if (nexal_delete_and_destroy_sic_rule(env, rule) != 0) {
        GLUE_DEBUG("%s: delete rule failed", who);
        return -1;
    }
    return 0;
}
