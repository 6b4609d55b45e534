// The calls the session layer makes upward into the session glue (glue/),
// the layer at the top of the library that joins sessions to the secure
// channel: the process's SIC identities, the policy rules of entities and
// authenticated connections. The glue defines every call declared here; the
// session layer reaches the glue through this header only, and the layer
// check allows an upward reference from session/ to nothing else. What the
// secure channel's core defines (the SIC error of a connection, the SIC
// server, the peer record) the session layer takes from sic/'s own headers.
#pragma once

#include <cstdint>
#include <memory>

#include "base/util/secret_bytes.h"
#include "runtime/conn/fwasync.h"

struct _NexalEnv;
struct _NexalEntity;
struct SicHandle;
struct SicConnInfo;
struct SicClientConn;
struct _PMpolicy_t;
class fwKeyHolder;

// Lets go of one reference on a key holder. The glue defines it: the
// session layer cannot see the key holder's type, so its owner below calls
// through here.
void nexal_sic_key_holder_release(fwKeyHolder *holder);

struct SicKeyHolderRelease {
    void operator()(fwKeyHolder *holder) const { nexal_sic_key_holder_release(holder); }
};
// One reference on a key holder, released when the owner goes.
using SicKeyHolderPtr = std::unique_ptr<fwKeyHolder, SicKeyHolderRelease>;

// One SIC identity: an own SIC name with its credentials and the SIC handle
// that runs the secure channel for it. Owned by the environment's identity
// table under its context id; made with new and ended with delete, so that
// the holders of its secrets wipe them.
struct NexalSicId {
    _PMpolicy_t *policy = nullptr;     // borrowed from the handle
    char *sic_name = nullptr;          // owned, at most 255 characters, or null
    hvSecret password;                 // the text with its closing 0, or empty
    unsigned char *cert_buf = nullptr; // the caller's bytes, or those of cert_file_bytes
    int cert_len = 0;
    hvSecret cert_file_bytes;   // the certificate file's bytes while they are in use, or empty
    SicKeyHolderPtr key_holder; // one reference of the identity's own, or null
    char *cert_file = nullptr;  // owned, or null
    SicHandle *handle = nullptr;
    int ctx_id = 0; // unique within the environment

    // The password as text, or null when none was given.
    const char *password_text() const { return password.empty() ? nullptr : password.chars(); }
};

// Longest own SIC name.
constexpr int NEXAL_SIC_NAME_MAX = 255;

// Creates an identity numbered with the environment's next context id. An
// empty text counts as absent. multi_sic is the NEXAL_MULTI_SIC flag;
// external_handle, when given, is used instead of making a handle. Null on
// failure.
NexalSicId *nexal_init_sic_id_internal(_NexalEnv *env, const char *sic_name, const char *password,
                                       const void *cert_buf, int cert_len, fwKeyHolder *key_holder,
                                       const char *cert_file, int multi_sic, SicHandle *external_handle);
// Shuts the identity down and frees it (it stays in the table); 0 or -1.
int nexal_destroy_sic_id_internal(_NexalEnv *env, NexalSicId *sic_id);

// The SIC handle of a context id: from the external SIC environment when the
// environment has one, else from the identity table; 0 or -1.
int nexal_env_get_sic_handle_by_context_id(_NexalEnv *env, int ctx_id, SicHandle **handle);
// The same for the environment of an entity (given as the opaque value of
// the SIC server's handle look-up).
int nexal_get_sic_handle_by_context_id(int ctx_id, SicHandle **handle, void *entity);
// The SIC server's decision which identity serves an incoming connection;
// 0 with the context id, or -1.
int nexal_sic_get_ctx_id_by_conn_decision_func(SicConnInfo *info, int *ctx_id);

// Adds the policy rules of a new entity; 0, or -1 (the creator then destroys
// the entity).
int nexal_init_entity_sic(_NexalEntity *entity);
// Deletes the rules added for the entity; 0, or -1 when one could not be.
int nexal_destroy_entity_sic(_NexalEntity *entity);

// Starts an authenticated connection from own to peer (address and port in
// network order). 0 when the connect was started: handler(conn or null,
// opaque, 0) is then called exactly once with its outcome, possibly before
// this returns. -1 when it was not started: the handler is never called.
// When pending is given, *pending is the connect for sic_client_abort while
// it has not reported, or null when it reported before this returned or
// did not start.
int nexal_sic_connect(_NexalEntity *own, _NexalEntity *peer, uint32_t peer_ip, uint16_t peer_auth_port,
                      FwConnHandler handler, void *opaque, SicClientConn **pending = nullptr);
// Gives an authenticated connection back to the secure channel when the
// session layer no longer uses it.
void nexal_return_handler_to_sic(FwConn *conn);

struct _NexalSession;
// 0 when the session is open on a connected authenticated connection, else
// -1 with a line that names the caller.
int nexal_check_session_sic_valid(const char *caller, _NexalSession *session);
