// The policy rules of an entity: its authentication type becomes rules in
// every identity's policy, for connections that reach the entity (inbound)
// and that it opens (outbound).
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "glue/internal/sic_glue_internal.h"
#include "glue/sic_glue.h"
#include "runtime/net/addr_text.h"
#include "session/entity/nexal_auth_type.h"
#include "session/entity/nexal_entity_record.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_errno.h"
#include "sic/methods/sic_method_table.h"
#include "sic/policy/pm_rules.h"

static const char add_who[] = "nexal_entity_add_sic_rule";
static const char init_who[] = "nexal_init_entity_sic";

// The library's method of an authentication type, or null for a type that
// is not known.
static const SicMethodRow *method_of_type(int auth_type)
{
    return sic_method_row(nexal_auth_type_method(auth_type));
}

bool sic_glue__auth_type_certified(int auth_type)
{
    const SicMethodRow *method = method_of_type(auth_type);
    return method && method->sic_names;
}

static const char *or_null(const char *text)
{
    return text ? text : "NULL";
}

// One rule into every identity and into the entity's next slot; kind names
// the rule in the lines.
static bool add_rule(_NexalEntity *entity, const char *kind, const char *apply_to, const char *peer,
                     int direction, const char *port, const char *service, int nmethods,
                     const char *const *methods)
{
    if (entity->sic_rule_count >= NEXAL_ENTITY_SIC_RULES) {
        GLUE_DEBUG("%s: failed to add %s rule - too many rules", add_who, kind);
        nexal_set_errno(NEXAL_ERR_SIC_INIT);
        return false;
    }
    PMmatch_pattern_t *pattern = PM_match_pattern_init(apply_to, peer, direction, port, service);
    if (!pattern) {
        GLUE_DEBUG("%s: failed to add %s rule - failed to init pattern", add_who, kind);
        nexal_set_errno(-1);
        return false;
    }
    NexalSicRule *rule = nexal_create_and_add_sic_rule(entity->env, pattern, nmethods, methods);
    PM_match_pattern_free(pattern);
    if (!rule) {
        GLUE_DEBUG("%s: failed to add %s rule - failed to add nexal sic rule", add_who, kind);
        nexal_set_errno(-1);
        return false;
    }
    entity->sic_rules[entity->sic_rule_count++] = rule;
    return true;
}

int nexal_entity_add_sic_rule(_NexalEntity *entity, const char *apply_to, const char *peer, const char *dest,
                              const char *port, const char *service, const char *method, int bwc,
                              int direction)
{
    GLUE_DEBUG("%s: adding rules: apply_to: %s, peer: %s, d_ip: %s, dport %s, svc: %s, method: %s", add_who,
               or_null(apply_to), or_null(peer), or_null(dest), or_null(port), or_null(service),
               or_null(method));
    if (!entity || !entity->env || !apply_to || !port || !service || !method) {
        GLUE_DEBUG("%s: wrong parameters", add_who);
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    // With bwc the rule also lets a local peer skip authentication.
    const char *methods[] = {method, sic_method_by_address_name()};
    const int nmethods = bwc ? 2 : 1;
    bool inbound = direction == 0 || direction == 1;
    bool outbound = direction == 0 || direction == 2;
    if (inbound &&
        !add_rule(entity, "INBOUND", apply_to, "ANY", PM_INBOUND, port, service, nmethods, methods))
        return -1;
    if (outbound && dest &&
        !add_rule(entity, "OUTBOUND (IP)", apply_to, dest, PM_OUTBOUND, port, service, nmethods, methods))
        return -1;
    if (outbound && peer) {
        // A SIC name is one name, quoted so that its commas do not split it;
        // "ANY" stays the word that matches every peer.
        char quoted[NEXAL_SIC_NAME_MAX + 3];
        if (strcmp(peer, "ANY") != 0) {
            snprintf(quoted, sizeof quoted, "\"%s\"", peer);
            peer = quoted;
        }
        if (!add_rule(entity, "OUTBOUND", apply_to, peer, PM_OUTBOUND, port, service, 1, methods))
            return -1;
    }
    return 0;
}

// Without authentication type: the default rule, unless the rules come from
// elsewhere (the caller's own product, or a policy file).
static int add_default_rule(_NexalEntity *entity)
{
    _NexalEnv *env = entity->env;
    GLUE_DEBUG("%s: Authentication not initialized...", init_who);
    if (env->external_t_env) {
        GLUE_DEBUG("%s: in a HV product - no rules added to SIC", init_who);
        return 0;
    }
    if (env->sic_policy) {
        GLUE_DEBUG("%s: policy file loaded - no rules added to SIC", init_who);
        return 0;
    }
    GLUE_DEBUG("%s: adding default rule", init_who);
    return nexal_entity_add_sic_rule(entity, "ANY", "ANY", "ANY", "ANY", entity->sic_service,
                                     nexal_auth_type_default_method(), 0, entity->sic_rule_arg);
}

// The peer of the entity's own outbound rule: its SIC name, or any peer
// when none is known and the method does not prove a name anyway.
static const char *outbound_peer(const _NexalEntity *entity, const SicMethodRow *auth)
{
    if (sic_glue__given(entity->sic_name))
        return entity->sic_name;
    if (!auth->sic_names)
        return "ANY";
    GLUE_DEBUG("%s: method %s needs the peer's SIC name - no outbound rule added", init_who, auth->name);
    return nullptr;
}

int nexal_init_entity_sic(_NexalEntity *entity)
{
    if (!entity || !entity->env) {
        GLUE_DEBUG("%s: NULL entity or env", init_who);
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    _NexalEnv *env = entity->env;
    if (!entity->auth_port) {
        GLUE_DEBUG("%s: %s", init_who,
                   entity->port ? "using clear connection" : "called for the client side");
        return 0;
    }
    char dest_text[16];
    const char *dest = "ANY";
    if (entity->ip && !(dest = fw_inet_ntoa(dest_text, entity->ip))) {
        GLUE_DEBUG("%s: fw_inet_ntoa failed", init_who);
        return -1;
    }
    char port[8];
    snprintf(port, sizeof port, "%d", ntohs(entity->auth_port));
    if (entity->auth_type == 0)
        return add_default_rule(entity);
    if (env->sic_env) {
        GLUE_DEBUG("%s: Cannot add rule - no access to all SIC identities", init_who);
        nexal_set_errno(NEXAL_ERR_MULTI_SIC);
        return -1;
    }
    const SicMethodRow *auth = method_of_type(entity->auth_type);
    if (!auth) {
        GLUE_DEBUG("%s: unknown authentication method: %d", init_who, entity->auth_type);
        return -1;
    }
    if (env->mt && !auth->multithread) {
        GLUE_DEBUG("%s: mt encryption does not support method: %s", init_who, auth->name);
        return -1;
    }
    const char *sic_name = sic_glue__given(entity->sic_name) ? entity->sic_name : nullptr;
    int rc = 0;
    const char *old_service = nexal_auth_type_old_service(entity->auth_type);
    if (old_service && nexal_entity_add_sic_rule(entity, "ANY", sic_name, dest, port, old_service, auth->name,
                                                 1, entity->sic_rule_arg) != 0)
        rc = -1;
    if (nexal_entity_add_sic_rule(entity, "ME", outbound_peer(entity, auth), nullptr, port,
                                  entity->sic_service, auth->name, 0, entity->sic_rule_arg) != 0)
        rc = -1;
    return rc;
}

int nexal_destroy_entity_sic(_NexalEntity *entity)
{
    static const char who[] = "nexal_destroy_entity_sic";
    if (!entity)
        return -1;
    GLUE_DEBUG("%s: deleting sic rules for entity 0x%lx", who, reinterpret_cast<unsigned long>(entity));
    int rc = 0;
    for (int i = 0; i < entity->sic_rule_count; i++) {
        if (nexal_delete_and_destroy_sic_rule(entity->env, entity->sic_rules[i]) != 0) {
            GLUE_DEBUG("%s: failed to delete nexal sic rule %d for ent 0x%lx", who, i,
                       reinterpret_cast<unsigned long>(entity));
            rc = -1;
        }
        entity->sic_rules[i] = nullptr;
    }
    entity->sic_rule_count = 0;
    return rc;
}
