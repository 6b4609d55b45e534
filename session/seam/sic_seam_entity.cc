// Stand-in of the secure channel's policy rules for entities. An entity
// without an authentication port needs none. For one with it the checks that
// need only the entity and the environment are made; the rules themselves go
// into the identities' policies, which the identities of this build do not
// have, so adding one fails and the entity is refused.
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "base/container/hash.h"
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "runtime/net/addr_text.h"
#include "session/entity/nexal_entity_record.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_errno.h"
#include "session/seam/internal/sic_seam_internal.h"
#include "session/seam/sic_seam.h"

static const char init_who[] = "nexal_init_entity_sic";

static void debug_line(const char *text)
{
    TD_DEBUG_LINE(0, "%s", text);
}

// Adding one rule to the policy of every identity; false when it fails.
static bool add_rule_to_identities(_NexalEnv *env)
{
    hash_iterator *it = env->sic_ids ? hash_iterator_create(env->sic_ids) : nullptr;
    NexalSicId *first = it ? static_cast<NexalSicId *>(hash_iterator_next(it)) : nullptr;
    if (it)
        hash_iterator_destroy(it);
    if (!first) {
        debug_line("nexal_add_sic_rule: Cannot add rule - no access to all SIC identities");
        nexal_set_errno(NEXAL_ERR_MULTI_SIC);
        return false;
    }
    TD_DEBUG_LINE(0, "%s: failed to add rule to policy rc=%d (ctx id=%d)", "nexal_create_and_add_sic_rule",
                  -1, first->ctx_id);
    nexal_set_errno(-1);
    return false;
}

// One rule of a rule set into the entity's slots; kind names it in lines.
static bool add_rule(_NexalEntity *entity, const char *kind)
{
    if (entity->sic_rule_count >= NEXAL_ENTITY_SIC_RULES) {
        TD_DEBUG_LINE(0, "%s - too many rules", kind);
        nexal_set_errno(NEXAL_ERR_SIC_INIT);
        return false;
    }
    if (!add_rule_to_identities(entity->env)) {
        TD_DEBUG_LINE(0, "%s - failed to add nexal sic rule", kind);
        return false;
    }
    return true;
}

static const char *or_null(const char *text)
{
    return text ? text : "NULL";
}

// A rule set: an inbound rule, an outbound rule by address and one by SIC
// name, as the entity's rule direction and the given texts allow.
static int add_rule_set(_NexalEntity *entity, const char *apply_to, const char *peer, const char *dest,
                        const char *port, const char *service, const char *method)
{
    TD_DEBUG_LINE(
        0,
        "nexal_entity_add_sic_rule: adding rules: apply_to: %s, peer: %s, d_ip: %s, dport %s, svc: %s, "
        "method: %s",
        or_null(apply_to), or_null(peer), or_null(dest), or_null(port), or_null(service), or_null(method));
    if (!apply_to || !port || !service || !method) {
        debug_line("nexal_entity_add_sic_rule: wrong parameters");
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    int direction = entity->sic_rule_arg;
    bool inbound = direction == 0 || direction == 1;
    bool outbound = direction == 0 || direction == 2;
    if (inbound && !add_rule(entity, "nexal_entity_add_sic_rule: failed to add INBOUND rule"))
        return -1;
    if (outbound && dest && !add_rule(entity, "nexal_entity_add_sic_rule: failed to add OUTBOUND (IP) rule"))
        return -1;
    if (outbound && peer && !add_rule(entity, "nexal_entity_add_sic_rule: failed to add OUTBOUND rule"))
        return -1;
    return 0;
}

static bool is_mt_refused(const char *method)
{
    return strcmp(method, "fwn1") == 0 || strcmp(method, "ssl") == 0 || strcmp(method, "sslclear") == 0;
}

int nexal_init_entity_sic(_NexalEntity *entity)
{
    if (!entity || !entity->env) {
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    _NexalEnv *env = entity->env;
    if (!entity->auth_port) {
        TD_DEBUG_LINE(0, "%s: %s", init_who,
                      entity->port ? "using clear connection" : "called for the client side");
        return 0;
    }
    char dest_text[16];
    const char *dest = "ANY";
    if (entity->ip && !(dest = fw_inet_ntoa(dest_text, entity->ip))) {
        TD_DEBUG_LINE(0, "%s: fw_inet_ntoa failed", init_who);
        return -1;
    }
    char port[8];
    snprintf(port, sizeof port, "%d", ntohs(entity->auth_port));
    const char *sic_name = sic__given(entity->sic_name) ? entity->sic_name : nullptr;
    if (entity->auth_type == 0) {
        TD_DEBUG_LINE(0, "%s: Authentication not initialized...", init_who);
        if (env->external_t_env) {
            TD_DEBUG_LINE(0, "%s: in a HV product - no rules added to SIC", init_who);
            return 0;
        }
        if (env->sic_policy) {
            TD_DEBUG_LINE(0, "%s: policy file loaded - no rules added to SIC", init_who);
            return 0;
        }
        TD_DEBUG_LINE(0, "%s: adding default rule", init_who);
        return add_rule_set(entity, "ANY", "ANY", "ANY", "ANY", entity->sic_service, "fwn1");
    }
    if (env->sic_env) {
        TD_DEBUG_LINE(0, "%s: Cannot add rule - no access to all SIC identities", init_who);
        nexal_set_errno(NEXAL_ERR_MULTI_SIC);
        return -1;
    }
    const char *old_service = nullptr;
    const char *method = sic__auth_method(entity->auth_type, &old_service);
    if (!method) {
        TD_DEBUG_LINE(0, "%s: unknown authentication method: %d", init_who, entity->auth_type);
        return -1;
    }
    if (env->mt && is_mt_refused(method)) {
        TD_DEBUG_LINE(0, "%s: mt encryption does not support method: %s", init_who, method);
        return -1;
    }
    int rc = 0;
    if (old_service && add_rule_set(entity, "ANY", sic_name, dest, port, old_service, method) != 0)
        rc = -1;
    if (add_rule_set(entity, "ME", sic_name, nullptr, port, entity->sic_service, method) != 0)
        rc = -1;
    return rc;
}

// Rules held in the slots were added to policies by the secure channel; this
// build has no policy to delete them from.
int nexal_destroy_entity_sic(_NexalEntity *entity)
{
    if (!entity)
        return -1;
    TD_DEBUG_LINE(0, "nexal_destroy_entity_sic: deleting sic rules for entity 0x%lx",
                  reinterpret_cast<unsigned long>(entity));
    int rc = 0;
    for (int i = 0; i < entity->sic_rule_count; i++) {
        TD_DEBUG_LINE(0, "nexal_destroy_entity_sic: failed to delete nexal sic rule %d for ent 0x%lx", i,
                      reinterpret_cast<unsigned long>(entity));
        entity->sic_rules[i] = nullptr;
        rc = -1;
    }
    entity->sic_rule_count = 0;
    return rc;
}
