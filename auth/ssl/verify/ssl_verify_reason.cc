// The texts that say why a certificate check refused a chain.
#include "auth/ssl/verify/internal/ssl_verify_reason.h"

#include <openssl/x509.h>

#include <ctime>
#include <memory>

#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/keys/hvxssl_certs.h"
#include "cert/dn/fwdn.h"
#include "cert/x509/fwCert.h"
#include "cert/x509/fwCerts.h"
#include "crypto/pk/fwPKobj.h"
#include "trust/holder/fwKeyHolder.h"
#include "trust/holder/fwPKObjects.h"
#include "trust/holder/fwRootCA.h"
#include "trust/validate/fwValidationRC.h"

namespace {

std::string dn_text(const fwDN *dn)
{
    const char *text = dn ? dn->GetStr() : nullptr;
    return text && *text ? text : "(no name)";
}

std::string time_text(long t)
{
    const time_t when = t;
    struct tm tm {};
    char text[32];
    if (!gmtime_r(&when, &tm) || strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm) == 0)
        return "(no date)";
    return text;
}

// The subjects of the own CA certificates in the holder, ", " between. A
// certificate file without its CA leaves the own certificate as the top
// of its chain, which the holder keeps as a root: that one is no CA.
std::string own_cas(fwKeyHolder *holder)
{
    std::string names;
    std::unique_ptr<fwRootCA_iterator> it(holder->RootCAs());
    for (; it && it->Curr() != nullptr; it->Next()) {
        const fwCert *cert = it->Curr()->Cert();
        if (cert && !holder->CertKeyByDN(cert->Subject()))
            names += (names.empty() ? "" : ", ") + dn_text(cert->Subject());
    }
    return names;
}

} // namespace

const char *hvxssl__peer_role(const _hvxSSL *conn)
{
    return conn->client ? "server" : "client";
}

std::string hvxssl__cert_end_text(const fwCert *cert)
{
    return time_text(cert->notAfter());
}

std::string hvxssl__unanchored_text(const _hvxSSL *conn, const fwCerts *chain, fwKeyHolder *holder,
                                    const fwRootCA *trusted)
{
    const std::string cas = own_cas(holder);
    if (cas.empty())
        return "the own certificate file holds no CA certificate";
    const fwCert *peer = chain->Count() > 0 ? chain->Get(0) : nullptr;
    if (!peer)
        return std::string("the ") + hvxssl__peer_role(conn) + " sent no certificate";
    const std::string what = std::string("the ") + hvxssl__peer_role(conn) + "'s certificate";
    const std::string issuer = dn_text(peer->Issuer());
    if (trusted && trusted->Cert())
        return what + " is issued by " + issuer + ", the trusted CA is " +
               dn_text(trusted->Cert()->Subject());
    if (peer->Issuer() && holder->CAByDN(peer->Issuer()))
        return what + " names the own CA " + issuer + " as its issuer but is not signed by its key";
    return what + " is issued by " + issuer + ", the own CA is " + cas;
}

std::string hvxssl__path_text(const _hvxSSL *conn, const fwCerts *chain, int level, int rc)
{
    const fwCert *cert = chain && level >= 0 && level < chain->Count() ? chain->Get(level) : nullptr;
    if (!cert || (rc != fwVALIDATE_EXPIRED && rc != fwVALIDATE_NOT_YET_VALID))
        return std::string();
    const std::string what = std::string("the ") + hvxssl__peer_role(conn) +
                             (level > 0 ? "'s CA certificate " : "'s certificate ") +
                             dn_text(cert->Subject());
    if (rc == fwVALIDATE_EXPIRED)
        return what + " expired on " + time_text(cert->notAfter());
    return what + " is valid only from " + time_text(cert->notBefore());
}

std::string hvxssl__own_validity_text(SSL *ssl, bool expired_alert)
{
    X509 *own = ssl ? SSL_get_certificate(ssl) : nullptr;
    if (!own)
        return std::string();
    STACK_OF(X509) *chain = nullptr;
    if (SSL_get0_chain_certs(ssl, &chain) != 1 || !chain || sk_X509_num(chain) == 0)
        SSL_CTX_get_extra_chain_certs(SSL_get_SSL_CTX(ssl), &chain);
    const time_t now = time(nullptr);
    // The own certificate first, then its chain: the first that is out of
    // its dates by this host's clock is the one the peer refused.
    const int count = chain ? sk_X509_num(chain) : 0;
    for (int i = -1; i < count; ++i) {
        fwPKobjPtr<fwCert> cert(hvxSSL_X509toFwCert(i < 0 ? own : sk_X509_value(chain, i)));
        if (!cert)
            continue;
        const std::string what = std::string(i < 0 ? "the own certificate " : "the own CA certificate ") +
                                 dn_text(cert->Subject());
        if (expired_alert && cert->notAfter() < now)
            return what + " expired on " + time_text(cert->notAfter());
        if (!expired_alert && cert->notBefore() > now)
            return what + " is valid only from " + time_text(cert->notBefore());
    }
    // A refusal for a bad certificate has many causes; only its dates are
    // this side's to name.
    if (!expired_alert)
        return std::string();
    fwPKobjPtr<fwCert> cert(hvxSSL_X509toFwCert(own));
    if (!cert)
        return std::string();
    return "the own certificate " + dn_text(cert->Subject()) + " is valid until " +
           time_text(cert->notAfter()) + " by this host's clock";
}
