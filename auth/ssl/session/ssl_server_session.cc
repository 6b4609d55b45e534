// The server side's session cache: a session found by the params' lookup
// brings the peer chain and root CA its record keeps into the TLS session,
// and a completed handshake leaves them there for later resumptions.
#include <openssl/ssl.h>

#include <cstring>

#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/ssl/ctx/internal/hvxssl_internal.h"
#include "auth/ssl/session/hvxssl_session.h"
#include "cert/x509/fwCerts.h"
#include "trust/holder/fwRootCA.h"

namespace {

// Copies the chain and a reference to the root CA into the TLS session's
// slots; what they held before is released.
void store_in_slots(SSL_SESSION *session, const fwCerts *chain, fwRootCA *root)
{
    int chain_index = hvxssl__session_chain_index(), root_index = hvxssl__session_root_ca_index();
    if (chain_index < 0 || root_index < 0)
        return;
    fwCertsPtr copy(chain ? new fwCerts(*chain) : nullptr);
    fwCertsPtr old_chain(static_cast<fwCerts *>(SSL_SESSION_get_ex_data(session, chain_index)));
    if (SSL_SESSION_set_ex_data(session, chain_index, copy.get()) == 1)
        copy.release(); // the slot holds it now, until the session's free callback
    fwPKobjPtr<fwRootCA> kept = fwSharePKobj(root);
    fwPKobjPtr<fwRootCA> old_root(static_cast<fwRootCA *>(SSL_SESSION_get_ex_data(session, root_index)));
    if (SSL_SESSION_set_ex_data(session, root_index, kept.get()) == 1)
        kept.release(); // the slot holds the reference now
}

// The record takes a copy of the chain and a reference to the root CA the
// TLS session's slots hold.
void take_from_slots(hvxSSLsession *record, SSL_SESSION *session)
{
    int chain_index = hvxssl__session_chain_index(), root_index = hvxssl__session_root_ca_index();
    auto *chain =
        chain_index < 0 ? nullptr : static_cast<fwCerts *>(SSL_SESSION_get_ex_data(session, chain_index));
    auto *root =
        root_index < 0 ? nullptr : static_cast<fwRootCA *>(SSL_SESSION_get_ex_data(session, root_index));
    record->peer_chain.reset(chain ? new fwCerts(*chain) : nullptr);
    record->root_ca = fwSharePKobj(root);
}

} // namespace

SSL_SESSION *hvxSSL_get_session_cb(SSL *ssl, const unsigned char *id, int id_len, int *copy)
{
    auto *conn = ssl ? static_cast<_hvxSSL *>(SSL_get_ex_data(ssl, 0)) : nullptr;
    _hvxSSLparams *params = conn ? conn->params.get() : nullptr;
    if (!params || !params->session_cb)
        return nullptr;
    hvxSSLsession *found = nullptr;
    const int rc = params->session_cb(conn, id, id_len, &found, params->key_holder.get());
    hvxSSL_Owned<hvxSSLsession> record(found);
    if (rc < 0 || !record)
        return nullptr;
    SSL_SESSION *session = record->ssl_session.get();
    if (session) {
        // The TLS library takes the reference given here and adds none.
        *copy = 0;
        SSL_SESSION_up_ref(session);
        store_in_slots(session, record->peer_chain.get(), record->root_ca.get());
    }
    return session;
}

int hvxSSL_server_complete_session(_hvxSSL *conn)
{
    SSL_SESSION *session = conn && conn->ssl ? SSL_get_session(conn->ssl.get()) : nullptr;
    if (!session || !conn->session) {
        SSL_DEBUG("hvxSSL_server_complete_session: no session");
        return -1;
    }
    const char *version = SSL_get_version(conn->ssl.get());
    if ((!version || strcmp(version, "SSLv2") == 0) && (conn->params->prefs & HVXSSL_PREF_NO_CACHE)) {
        SSL_DEBUG("hvxSSL_server_complete_session: connection is SSLv2 although this is not allowed");
        return -1;
    }
    hvxSSLsession *record = conn->session.get();
    if (record->is_new && hvxSSLsession_Verify(record, session) != 0)
        return -1;
    // A full handshake's verification filled the record: the TLS session
    // keeps its chain for later resumptions. A resumed one brings them.
    if (record->peer_chain)
        store_in_slots(session, record->peer_chain.get(), record->root_ca.get());
    else
        take_from_slots(record, session);
    if (conn->params->com_session_cb)
        conn->params->com_session_cb(0, conn);
    return 0;
}
