// The keys of one connection: the server's key and certificate with the
// client CAs it accepts, and the client certificate picked by the CA names
// the server sends.
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>

#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/ctx/hvxssl.h"
#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/ssl/ctx/internal/hvxssl_internal.h"
#include "auth/ssl/ctx/internal/ssl_owner.h"
#include "auth/ssl/keys/hvxssl_certs.h"
#include "auth/ssl/keys/hvxssl_conn_keys.h"
#include "auth/ssl/keys/internal/ssl_own_forms.h"
#include "auth/ssl/session/hvxssl_session.h"
#include "cert/dn/fwdn.h"
#include "cert/dn/fwdn_list.h"
#include "trust/anchor/chain_order.h"
#include "trust/holder/fwKeyHolder.h"

namespace {

fwKeyHolder *holder_of(const _hvxSSL *conn)
{
    return conn && conn->params ? conn->params->key_holder.get() : nullptr;
}

// The key whose own certificate (the first of its chain in issuing order,
// the one hvxSSL_SetKeyAndCertificate presents) has that subject. The key
// holder's look-up by name reads the chain's first slot instead, which a
// chain stored root first does not hold the own certificate in.
fwCertifiedKey *key_by_own_subject(fwKeyHolder *holder, const fwDN *subject)
{
    std::unique_ptr<fwCertKey_iterator> keys(holder->CertKeys());
    for (fwCertifiedKey *key; keys && (key = keys->Curr()) != nullptr; keys->Next()) {
        fwCerts sorted(0);
        if (key->Chain().Count() == 0 || fwCerts_Sort(&key->Chain(), &sorted) != 0 || !sorted.Get(0))
            continue;
        const fwDN *own = sorted.Get(0)->Subject();
        if (own && own->Equal(*subject) == 1)
            return key;
    }
    return nullptr;
}

} // namespace

fwCertifiedKey *hvxSSL_GetMyCert(_hvxSSL *conn)
{
    if (!conn || !conn->ssl) {
        SSL_DEBUG("hvxSSL_GetMyCert: no SSL");
        return nullptr;
    }
    X509 *own = SSL_get_certificate(conn->ssl.get());
    if (!own) {
        SSL_DEBUG("hvxSSL_GetMyCert: cannot get cert");
        return nullptr;
    }
    std::unique_ptr<fwDN> subject(hvxSSL_oslNAME2fwDN(X509_get_subject_name(own)));
    if (!subject) {
        SSL_DEBUG("hvxSSL_GetMyCert: cannot get subject from certificate");
        return nullptr;
    }
    fwKeyHolder *holder = holder_of(conn);
    if (!holder) {
        SSL_DEBUG("hvxSSL_GetMyCert:can't get keyholder");
        return nullptr;
    }
    return key_by_own_subject(holder, subject.get());
}

int hvxSSL_GetKeyByCADN(_hvxSSL *conn, const fwDN *ca_dn, fwCertifiedKey **out)
{
    if (!conn || !ca_dn || !out) {
        SSL_DEBUG("hvxSSL_GetKeyByCADN ssl: rootCA_DN or cert_key is NULL");
        return HVXSSL_NO_INPUT;
    }
    fwKeyHolder *holder = holder_of(conn);
    if (!holder) {
        SSL_DEBUG("hvxSSL_GetKeyByCADN: no key holder");
        return HVXSSL_NO_KEYHOLDER;
    }
    *out = holder->CertKeyByCADN(ca_dn);
    if (!*out) {
        SSL_DEBUG("hvxSSL_GetKeyByCADN: cert_key is NULL. no cert_key for CA %s", ca_dn->GetStr());
        return HVXSSL_NO_CERT_KEY;
    }
    return HVXSSL_OK;
}

int hvxSSL_SetKeyAndCertificate(_hvxSSL *conn, fwCertifiedKey *key)
{
    if (!conn || !conn->ssl)
        return HVXSSL_NO_SSL;
    return hvxssl__use_key_and_cert(conn->params.get(), nullptr, conn->ssl.get(), key,
                                    "hvxSSL_SetKeyAndCertificate");
}

int hvxSSLserver_SetKey(_hvxSSL *conn, fwCertifiedKey *key)
{
    fwKeyHolder *holder = holder_of(conn);
    if (!holder) {
        SSL_DEBUG("hvxSSLserver_SetKey: no keyholder");
        return HVXSSL_NO_KEYHOLDER;
    }
    if (!key && !(key = holder->CertKeyByDefault())) {
        SSL_DEBUG("hvxSSLserver_SetKey: CertKeyByDefault failed");
        return HVXSSL_NO_CERT_KEY;
    }
    if (hvxSSLsession_SetMD(conn->session.get(), key) != 0)
        SSL_DEBUG("hvxSSLserver_SetKey: session md failed");
    return hvxSSL_SetKeyAndCertificate(conn, key);
}

int hvxSSLserver_SetClientCAList(_hvxSSL *conn)
{
    fwKeyHolder *holder = holder_of(conn);
    if (!holder || !conn->ssl) {
        SSL_DEBUG("hvxSSLserver_SetClientCAList: no keyholder");
        return HVXSSL_NO_KEYHOLDER;
    }
    std::unique_ptr<fwRootCA_iterator> roots(holder->RootCAs());
    if (!roots) {
        SSL_DEBUG("hvxSSLserver_SetClientCAList: no rootca iter");
        return HVXSSL_NO_CA_CERT;
    }
    OsslPtr<STACK_OF(X509_NAME)> names(sk_X509_NAME_new_null());
    if (!names) {
        SSL_DEBUG("hvxSSLserver_SetClientCAList: set ca list failed");
        return HVXSSL_SET_CA_LIST_FAILED;
    }
    for (; fwRootCA *root = roots->Curr(); roots->Next()) {
        // A root CA whose name does not convert is left out of the list.
        OsslPtr<X509_NAME> name(hvxSSL_fwDN2oslNAME(root->DN()));
        if (!name)
            continue;
        if (!sk_X509_NAME_push(names.get(), name.get())) {
            SSL_DEBUG("hvxSSLserver_SetClientCAList: set ca list failed");
            return HVXSSL_SET_CA_LIST_FAILED;
        }
        // The list holds the name now.
        name.release();
    }
    // The connection takes the list.
    SSL_set_client_CA_list(conn->ssl.get(), names.release());
    return HVXSSL_OK;
}

int hvxSSL_client_cert_cb(SSL *ssl, X509 **x509, EVP_PKEY **pkey)
{
    if (!ssl || !x509 || !pkey) {
        SSL_DEBUG("hvxSSL_client_cert_cb: s, x509, or pkey is NULL");
        return 0;
    }
    auto *conn = static_cast<_hvxSSL *>(SSL_get_ex_data(ssl, 0));
    if (!conn) {
        SSL_DEBUG("hvxSSL_client_cert_cb: ssl in NULL");
        return 0;
    }
    std::unique_ptr<fwDNList> ca_names(hvxSSL_oslNAMEs2fwDNs(SSL_get_client_CA_list(ssl)));
    if (!ca_names) {
        SSL_DEBUG("hvxSSL_client_cert_cb: RootCAs_DN is NULL");
        return 0;
    }
    // The first CA in the server's order under which the key holder has a
    // key decides.
    fwCertifiedKey *key = nullptr;
    for (int i = 0; i < ca_names->Count() && !key; ++i)
        if (const fwDN *dn = ca_names->Get(i))
            hvxSSL_GetKeyByCADN(conn, dn, &key);
    if (!key) {
        SSL_DEBUG("hvxSSL_client_cert_cb: cert_key is NULL");
        return 0;
    }
    if (hvxSSLsession_SetMD(conn->session.get(), key) != 0)
        SSL_DEBUG("hvxSSL_client_cert_cb: session md failed");
    OsslPtr<EVP_PKEY> own_key(hvxssl__own_key(conn->params.get(), key));
    if (!own_key) {
        SSL_DEBUG("hvxSSL_client_cert_cb: my_rsa_key is NULL");
        return 0;
    }
    X509 *cert = hvxssl__own_cert(conn->params.get(), key);
    if (!cert) {
        SSL_DEBUG("hvxSSL_client_cert_cb: x509 is NULL");
        return 0;
    }
    // The TLS library takes both.
    *x509 = cert;
    *pkey = own_key.release();
    return 1;
}
