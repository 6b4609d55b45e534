// The CA exchange before TLS, over a method connection whose opaque is the
// method's definitions.
#include <memory>

#include "auth/frame/auth_msg.h"
#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/keys/hvxssl_conn_keys.h"
#include "auth/ssl/session/hvxssl_session.h"
#include "auth/sslca/internal/sslca_internal.h"
#include "auth/sslca/sslca_def.h"
#include "auth/sslca/sslca_messages.h"
#include "base/debug/debug_gate.h"
#include "base/set/fwobj.h"
#include "cert/dn/fwdn.h"
#include "cert/x509/fwCert.h"
#include "cert/x509/fwCerts.h"
#include "crypto/pk/fwPKobj.h"
#include "runtime/conn/fwasync.h"
#include "trust/anchor/chain_order.h"
#include "trust/holder/fwCertifiedKey.h"
#include "trust/holder/fwKeyHolder.h"
#include "trust/holder/fwRootCA.h"

#define SSLCA_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

namespace {

// The opaque must hold the method's definitions; during a run it holds the run's record, so
// callers within a run first put the definitions back with SslcaDefsAsOpaque.
SSLcaDef *defs_of(FwConn *conn)
{
    return static_cast<SSLcaDef *>(conn->opaque);
}

// The root CA made of a certificate received in clear: no name, every
// validation type, a CA installed at run time (type 4), any purpose, and
// the CRL time-out of the received-CRL cache.
constexpr unsigned kReceivedCaValidation = 0xFFFF;
constexpr int kReceivedCaType = 4;
constexpr int kAnyPurpose = 255;
constexpr int kReceivedCaCrlTimeout = -2;

} // namespace

// *out is written only after the message was sent, so any failure leaves it as the caller had it;
// the message set is destroyed whatever the send returned.
int sslca_send_ca_cert(FwConn *conn, fwCertifiedKey **out)
{
    if (conn == nullptr || out == nullptr) {
        SSLCA_DEBUG("sslca_send_ca_cert: missing parameters");
        return -1;
    }
    SSLcaDef *defs = defs_of(conn);
    if (defs == nullptr) {
        SSLCA_DEBUG("sslca_send_ca_cert: no opaque");
        return -1;
    }
    if (defs->params == nullptr) {
        SSLCA_DEBUG("sslca_send_ca_cert: no params");
        return -1;
    }
    fwKeyHolder *holder = SSLcaDef_GetKeyHolder(defs);
    if (holder == nullptr) {
        SSLCA_DEBUG("sslca_send_ca_cert: no keyholder");
        return -1;
    }
    // The certificate sent is that of the default key's root CA, not the key's own certificate.
    fwCertifiedKey *key = holder->CertKeyByDefault();
    if (key == nullptr) {
        SSLCA_DEBUG("sslca_send_ca_cert:didn't find default cert");
        return -1;
    }
    fwRootCA *ca = key->RootCA();
    if (ca == nullptr) {
        SSLCA_DEBUG("sslca_send_ca_cert: certkey without ca");
        return -1;
    }
    // Null here also covers a root CA without a certificate or with an empty DER buffer.
    fwset *msg = sslca_msg_server_ca_cert(ca->Cert());
    if (msg == nullptr) {
        SSLCA_DEBUG("sslca_send_ca_cert: ca with cert");
        return -1;
    }
    int rc = sslca_fwasync_send_set(conn, msg);
    fwobj_destroy(msg);
    if (rc != 0)
        return -1;
    *out = key;
    return 0;
}

// Entries are tried in the peer's order, and the first DN for which the key holder has a certified
// key wins; an unreadable entry ends the search with -1 even if a later one would match, and an
// empty list gives -1 without looking at the key holder.
int sslca_findCert_2Cert(fwset *ca_list, FwConn *conn, fwCertifiedKey **out)
{
    if (ca_list == nullptr || conn == nullptr || defs_of(conn) == nullptr || out == nullptr) {
        SSLCA_DEBUG("sslca_findCert_2Cert: no obj, conn, or conn->opaque");
        return -1;
    }
    SSLcaDef *defs = defs_of(conn);
    int n = fwobj_nmember(ca_list);
    for (int i = 0; i < n; ++i) {
        // The DN is owned here and deleted at the end of each pass; the key holder's lookup only
        // borrows it.
        std::unique_ptr<fwDN> dn(auth_sslca_set_2fwDN(fwobj_ithmember(ca_list, i)));
        if (!dn) {
            SSLCA_DEBUG("sslca_findCert_2Cert: failed to convert buffer to DN");
            return -1;
        }
        if (defs->params == nullptr) {
            SSLCA_DEBUG("setCert_2Cert: no params");
            return -1;
        }
        fwKeyHolder *holder = SSLcaDef_GetKeyHolder(defs);
        if (holder == nullptr) {
            SSLCA_DEBUG("setCert_2Cert: no keyholder");
            return -1;
        }
        if (fwCertifiedKey *key = holder->CertKeyByCADN(dn.get())) {
            *out = key;
            return 0;
        }
        SSLCA_DEBUG("setCert_2Cert: didn't find matching");
    }
    return -1;
}

int sslca_set_ca_cert(FwConn *conn, fwset *msg)
{
    SSLcaDef *defs = conn != nullptr ? defs_of(conn) : nullptr;
    if (defs == nullptr) {
        SSLCA_DEBUG("sslca_set_ca_cert: conn without opq");
        return -1;
    }
    if (defs->params == nullptr) {
        SSLCA_DEBUG("sslca_Set_ca_cert: defs without params");
        return -1;
    }
    fwKeyHolder *holder = SSLcaDef_GetKeyHolder(defs);
    if (holder == nullptr) {
        SSLCA_DEBUG("sslca_set_ca_cert: params without keyholder");
        return -1;
    }
    // A null msg, a missing "ca_cert" value or bytes that do not decode all give -1 before any
    // root CA is built.
    fwPKobjPtr<fwCert> cert = sslca_msg_read_ca_cert(msg);
    if (!cert)
        return -1;
    // The root CA takes a reference of its own on the certificate.
    fwPKobjPtr<fwRootCA> ca(new fwRootCA(nullptr, cert.get(), kReceivedCaValidation, kReceivedCaType,
                                         kAnyPurpose, nullptr, 0, nullptr, kReceivedCaCrlTimeout));
    // The key holder takes a reference of its own.
    return holder->AddCA(ca.get()) == 0 ? 0 : -1;
}

// The peer's leaf comes first: a non-empty chain whose first slot is empty falls through to the
// own certificate instead of failing.
fwCert *sslca_Get_cert(_hvxSSL *ssl)
{
    if (ssl == nullptr)
        return nullptr;
    fwCerts *chain = hvxSSL_GetPeerCertChain(hvxSSL_GetSession(ssl));
    if (chain != nullptr && chain->Count() > 0) {
        if (fwCert *cert = chain->Get(0))
            return cert;
        SSLCA_DEBUG("sslca_Get_cert: failed to find peer cert");
    }
    fwCertifiedKey *key = hvxSSL_GetMyCert(ssl);
    if (key == nullptr) {
        SSLCA_DEBUG("sslca_Get_cert: no my certkey");
        return nullptr;
    }
    fwCert *cert = sslca__own_cert(key);
    if (cert == nullptr)
        SSLCA_DEBUG("sslca_Get_cert: failed to find my cert");
    return cert;
}

// An empty chain or a failed sort gives null.
fwCert *sslca__own_cert(fwCertifiedKey *key)
{
    // The own certificate is the first in issuing order, whatever order the
    // key holder stored the chain in; the key's chain keeps it alive.
    fwCerts sorted(0);
    return key->Chain().Count() > 0 && fwCerts_Sort(&key->Chain(), &sorted) == 0 ? sorted.Get(0) : nullptr;
}
