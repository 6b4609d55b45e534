// The secure channel's side of the session layer: the SIC identities of a
// library environment, the policy rules of its entities, authenticated
// connections and what a session can ask about its own. The calls the
// session layer itself makes are declared in session/seam/sic_seam.h.
#pragma once

#include "session/seam/sic_seam.h"

struct hv_hash;
struct _NexalSession;

// One rule added to every identity at once: context id -> the PMrule_t that
// identity's policy holds.
struct NexalSicRule {
    hv_hash *rules;
};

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
// Registers the methods registered only on request ("hv_local") on the
// default identity; 0 or -1.
int nexal_init_hv_local(_NexalEnv *env);
// The name callback of an identity's handle: its own SIC name.
const char *nexal_sic_id_name_callback(void *sic_id);
// Reads the whole file (resolved against the library directory) into the
// holder, which wipes the bytes when they go; 0, or -1 with bytes empty.
int nexal_read_cert_file(_NexalEnv *env, const char *file, hvSecret &bytes);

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

// Adds one rule (direction 0 inbound, 1 outbound) with the one method to
// every identity; 0 with the rule object, or -1.
int nexal_add_sic_rule(_NexalEnv *env, int direction, const char *apply_to, const char *peer,
                       const char *port, const char *service, const char *method, NexalSicRule **rule);
// Deletes a rule object of nexal_add_sic_rule from every identity; 0 or -1.
int nexal_delete_sic_rule(_NexalEnv *env, NexalSicRule *rule);

// The context id of the identity that talks to a peer of the SIC name: the
// default one for "local_sic_name", else the first identity in table order
// whose name equals the peer's once both lose their CN. 0 with the context
// id, or with -1 when none matches; -1 for an illegal name; -2 when an
// identity's name cannot lose its CN.
int nexal_env_get_context_id_by_peer_sic_name(_NexalEnv *env, const char *peer_sic_name, int *ctx_id);
// 0 with the identity whose own SIC name is exactly the text (null when
// none), or -1.
int nexal_env_get_sic_id_by_sic_name(_NexalEnv *env, const char *sic_name, NexalSicId **sic_id);
// The default identity's own SIC name, or null.
const char *nexal_get_my_sic_name(_NexalEnv *env);
// 0 with the own SIC name of the identity that carries the session's
// connection, or -1.
int nexal_session_get_my_sic_name(_NexalSession *session, const char **sic_name);

// Queries of a session on an authenticated connection. The method name, or
// null.
const char *nexal_sic_get_sic_method(_NexalSession *session);
// The service name, or null; with service_num also its number in the
// identity's policy.
const char *nexal_sic_get_sic_service(_NexalSession *session, int *service_num);
// The peer's SIC name, or null.
const char *nexal_sic_get_peer_sic_name(_NexalSession *session);
// The hash of the peer's certificate for the sslca methods (hash_len in:
// the room, out: the length; 20 at least), as words into text when
// text_len is positive; 0 or -1.
int nexal_sic_get_peer_cert_hash(_NexalSession *session, unsigned char *hash, int *hash_len, char *text,
                                 int text_len);
// 0 with whether the TLS session of the session's connection was resumed
// from an earlier one (*resumed 1) or made by a full handshake (0), for
// the methods that run over TLS (ssl, the sslca families, and their clear
// forms, which keep what TLS agreed); -1 for any other method, a session
// without a connected authenticated connection, or one whose TLS is gone.
int nexal_sic_get_tls_resumed(_NexalSession *session, int *resumed);
// 0 with the SIC error the handshake left on the session's connection
// ("No SIC Error" and 0 when none), or -1.
int nexal_get_sic_error(_NexalSession *session, int *code, const char **text);
// 0 with the step of the handshake or method that failed on the session's
// connection and why ("<handler> at <state>: <reason>"), null when none
// was recorded; -1 without a SIC connection. It goes with the SIC error of
// nexal_get_sic_error, whose number and text it leaves as they are.
int nexal_get_sic_error_step(_NexalSession *session, const char **step);
