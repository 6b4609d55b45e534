// The secure channel's side of the session layer: the SIC identities of a
// library environment and the policy rules of its entities.
//
// The calls in namespace sic_glue take over the session layer's stand-ins of
// the same name once those are retired; until then they live beside them.
#pragma once

#include "session/seam/sic_seam.h"

struct hv_hash;

// One rule added to every identity at once: context id -> the PMrule_t that
// identity's policy holds.
struct NexalSicRule {
    hv_hash *rules;
};

namespace sic_glue {

// Creates an identity numbered with the environment's next context id, with
// its SIC handle, policy and methods. An empty text counts as absent;
// multi_sic changes nothing here. With external_handle that handle is used
// as it is. Null on failure, with nothing left behind.
NexalSicId *nexal_init_sic_id_internal(_NexalEnv *env, const char *sic_name, const char *password,
                                       const void *cert_buf, int cert_len, fwKeyHolder *key_holder,
                                       const char *cert_file, int multi_sic, SicHandle *external_handle);
// Shuts the identity's secure channel down (unless the environment runs on
// an external event environment) and frees the record; it stays in the
// table. 0 or -1.
int nexal_destroy_sic_id_internal(_NexalEnv *env, NexalSicId *sic_id);

// Adds the policy rules of a new entity to every identity; 0 or -1.
int nexal_init_entity_sic(_NexalEntity *entity);
// Removes the entity's rules from every identity and clears its slots; 0,
// or -1 when one could not be removed.
int nexal_destroy_entity_sic(_NexalEntity *entity);

} // namespace sic_glue

// Attribute tags of nexal_init_sic_id and nexal_destroy_sic_id.
enum {
    NEXAL_SIC_ID_ATTR_SIC_NAME = 4,
    NEXAL_SIC_ID_ATTR_SSLCA_FILE = 5,
    NEXAL_SIC_ID_ATTR_SSLCA_BUFFER = 11, // two values: pointer, int length
    NEXAL_SIC_ID_ATTR_SIC_ID_NAME = 16,
};

// Creates an identity from a 0-terminated tag list and enters it in the
// environment's table; 0 or -1.
int nexal_init_sic_id(_NexalEnv *env, ...);
// Removes and destroys the identity named by tag 4 (SIC name) or 16 (SIC id
// name); the default identity is refused. 0 or -1.
int nexal_destroy_sic_id(_NexalEnv *env, ...);

// Frees every method's definitions, then the handle; clears the identity's
// handle and policy.
void nexal_sic_shutdown(NexalSicId *sic_id);
// Derives the own SIC name when none was given; 0 or -1. Without key holder
// and password the name stays null.
int nexal_get_sic_name(_NexalEnv *env, NexalSicId *sic_id);
// Registers "hv_local" on the default identity; 0 or -1.
int nexal_init_hv_local(_NexalEnv *env);
// The name callback of an identity's handle: its own SIC name.
const char *nexal_sic_id_name_callback(void *sic_id);
// Reads the whole file (resolved against the library directory) into a new
// buffer; 0 or -1.
int nexal_read_cert_file(_NexalEnv *env, const char *file, unsigned char **buf, int *len);

// Adds one rule with the methods to every identity: all get it or none.
// The rule object, or null.
NexalSicRule *nexal_create_and_add_sic_rule(_NexalEnv *env, const struct PMmatch_pattern_t *pattern,
                                            int nmethods, const char *const *methods);
// Deletes the rule from every identity that still exists and frees the
// object; 0, or -1 when one could not be deleted.
int nexal_delete_and_destroy_sic_rule(_NexalEnv *env, NexalSicRule *rule);
// A rule set of an entity (inbound, outbound by address, outbound by SIC
// name, as its direction and the texts allow) into its slots; 0 or -1.
int nexal_entity_add_sic_rule(_NexalEntity *entity, const char *apply_to, const char *peer, const char *dest,
                              const char *port, const char *service, const char *method, int bwc,
                              int direction);
