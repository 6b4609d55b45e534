// The pieces of the revocation-list exchange and the session cache that
// both handlers' steps share.
#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/sslca/internal/sslca_run.h"
#include "auth/sslca/sslca_crl.h"
#include "auth/sslca/sslca_def.h"
#include "auth/sslca/sslca_messages.h"
#include "auth/sslca/sslca_session.h"
#include "base/set/fwobj.h"
#include "cert/x509/fwCert.h"
#include "sic/peer/fwpeer.h"

// An empty name is treated like no peer, so it never becomes part of a cache key.
const char *sslca__peer_sic_name(FwConn *conn)
{
    const char *name = conn->sic_peer ? FwPeer_sicname(conn->sic_peer) : nullptr;
    return name && *name ? name : nullptr;
}

void sslca__store_session(FwConn *conn, SslcaRun *run, const char *who)
{
    SSLcaDef *defs = run->defs;
    const char *peer = sslca__peer_sic_name(conn);
    // Nothing is written when the cache is off or the peer has no name; a failed write is only
    // logged and does not fail the step.
    if (defs->session_cache && peer &&
        sslca_write_session(defs->scheme, peer, hvxSSL_GetSession(hvxSSL_fwasyncGetSSL(conn)), defs->dir,
                            SSLcaDef_GetKeyHolder(defs)) != 0)
        SSLCA_DEBUG("%s: failed to write session into file", who);
}

bool sslca__msg_is(fwset *msg, const char *name, const char *who)
{
    // A null msg is what the reading of a set state leaves when the bytes did not decode.
    if (!msg) {
        SSLCA_DEBUG("%s: falied to convert data to set", who);
        return false;
    }
    if (!auth_msg_set_is(msg, name)) {
        SSLCA_DEBUG("%s: not %s set", who, name);
        return false;
    }
    return true;
}

int sslca__take_crl_answer(FwConn *conn, SslcaRun *run, fwset *answer, const char *who)
{
    SSLcaDef *defs = run->defs;
    _hvxSSL *ssl = hvxSSL_fwasyncGetSSL(conn);
    fwCert *ref = sslca_Get_cert(ssl);
    // Names the other side for the notes: the peer of a TLS client is the server.
    run->crl_notes.peer_role = ssl != nullptr && ssl->client ? "server" : "client";
    // The issuer of the certificate of reference chooses whose list is taken; without a
    // certificate, a null issuer is passed.
    if (sslca__put_crl_list(answer, ref ? ref->Issuer() : nullptr, SSLcaDef_GetKeyHolder(defs), defs->dir,
                            hvxSSLparams_GetValParams(defs->params.get()), defs->own_crl_date,
                            &run->crl_notes) != 0) {
        SSLCA_DEBUG("%s: failed to put crl list", who);
        return -1;
    }
    return 0;
}

int sslca__answer_crl_request(FwConn *conn, SslcaRun *run, fwset *req, const char *answer_name,
                              const char *who)
{
    // Puts the definitions back as the conn's opaque for the answer, and restores the run's record
    // when the scope ends, on both returns.
    SslcaDefsAsOpaque on_conn(conn, run);
    // Only a copy of req is passed, together with a new set named after the answer message.
    if (sslca__make_crl_answer(conn, fwobj_copy(req), fwobj_new(answer_name), &run->crl_notes) != 0) {
        SSLCA_DEBUG("%s: failed to read req or make answer", who);
        return -1;
    }
    return 0;
}
