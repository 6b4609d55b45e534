// Certificates and names converted through their DER, and the validation
// result's certificate error.
#include <openssl/x509.h>

#include <cstring>
#include <memory>

#include "auth/ssl/ctx/internal/hvxssl_internal.h"
#include "auth/ssl/ctx/internal/ssl_owner.h"
#include "auth/ssl/keys/hvxssl_certs.h"
#include "auth/ssl/keys/internal/ssl_cert_memo.h"
#include "cert/dn/fwdn.h"
#include "cert/dn/fwdn_list.h"
#include "cert/x509/fwCert.h"
#include "trust/anchor/chain_order.h"
#include "trust/holder/fwCertifiedKey.h"
#include "trust/validate/fwValidationRC.h"

// Goes through the process's certificate memory, so peers presenting the same DER share one
// decoded certificate; the caller gets its own reference and releases it. Null when the
// certificate has no DER or its decode is not sound.
fwCert *hvxSSL_X509toFwCert(X509 *cert)
{
    if (!cert) {
        SSL_DEBUG("hvxSSL_X509toFwCert cert is NULL");
        return nullptr;
    }
    // Null here means only that the certificate gave no DER. A decode that fails still comes back
    // as an object and is caught by the OK() test below.
    fwPKobjPtr<fwCert> out = hvxssl__cert_of_x509(cert);
    if (!out) {
        SSL_DEBUG("hvxSSL_X509toFwCert i2d_X509() failed");
        return nullptr;
    }
    if (!out->OK()) {
        SSL_DEBUG("fwSSLX5092fwCert: error decoding cert");
        return nullptr;
    }
    // The entry point's raw result hands the reference to the caller.
    return out.release();
}

// Each call decodes the certificate's DER again into a new X509 under the library context and
// property query, and the caller owns the result. Nothing is remembered between calls.
X509 *hvxSSL_fwCert2X509(fwCert *cert)
{
    if (!cert || !cert->GetBuf() || cert->BufLen() == 0) {
        SSL_DEBUG("hvxSSL_fwCert2X509: cert or cert buf is NULL");
        return nullptr;
    }
    // The decoding fills the new object in place; when it fails it frees the
    // object and leaves the pointer null, so the owner takes back whatever
    // the pointer holds after it.
    X509 *filled = X509_new_ex(hvxssl__libctx(), hvxssl__propq());
    const unsigned char *p = cert->GetBuf();
    bool decoded = filled && d2i_X509(&filled, &p, static_cast<long>(cert->BufLen()));
    OsslPtr<X509> out(filled);
    if (!decoded) {
        SSL_DEBUG("hvxSSL_fwCert2X509: the TLS library cannot read the certificate");
        return nullptr;
    }
    return out.release();
}

// Sorting puts the key's own certificate at index 0 whatever order the chain is stored in. For a
// chain stored root first, Get(0) is still the end certificate, not the root.
X509 *hvxSSL_fwCertifiedKey2X509(fwCertifiedKey *key)
{
    if (!key || key->Chain().Count() == 0) {
        SSL_DEBUG("hvxSSL_fwCertifiedKey2X509: chain is empty");
        return nullptr;
    }
    fwCerts sorted(0);
    if (fwCerts_Sort(&key->Chain(), &sorted) != 0) {
        SSL_DEBUG("hvxSSL_fwCertifiedKey2X509: failed to sort chain");
        return nullptr;
    }
    // A sorted chain with no entry at 0 gives null here, which the conversion reports as a missing
    // certificate.
    return hvxSSL_fwCert2X509(sorted.Get(0));
}

// Compares the DER bytes exactly. If either is null the result is 0, even when both are. Two
// certificates with empty buffers compare equal, since memcmp is skipped at length 0.
int hvxSSL_eq_fwcert(fwCert *a, fwCert *b)
{
    if (!a || !b)
        return 0;
    if (a->BufLen() != b->BufLen()) {
        SSL_DEBUG("hvxSSL_eq_fwcert certs len not equal");
        return 0;
    }
    if (a->BufLen() && memcmp(a->GetBuf(), b->GetBuf(), a->BufLen()) != 0) {
        SSL_DEBUG("hvxSSL_eq_fwcert certs buf not equal");
        return 0;
    }
    return 1;
}

// d2i advances only the local copy of der, so the name's own encoding is left as it was. The
// caller owns the returned X509_NAME.
X509_NAME *hvxSSL_fwDN2oslNAME(const fwDN *dn)
{
    if (!dn) {
        SSL_DEBUG("hvxSSL_fwDN2oslNAME: fw_dn is NULL");
        return nullptr;
    }
    const unsigned char *der = nullptr;
    int len = 0;
    if (dn->DerEncode(&der, &len) != 0 || len <= 0) {
        SSL_DEBUG("hvxSSL_fwDN2oslNAME: failed to Encoded fw_dn_tmp");
        return nullptr;
    }
    X509_NAME *name = d2i_X509_NAME(nullptr, &der, len);
    if (!name)
        SSL_DEBUG("hvxSSL_fwDN2oslNAME: d2i_X509_NAME failed");
    return name;
}

// The encoded bytes are freed by their owner on every return path. A DER that fwDN cannot parse
// gives null, not an empty name.
fwDN *hvxSSL_oslNAME2fwDN(const X509_NAME *name)
{
    unsigned char *encoded = nullptr;
    int len = name ? i2d_X509_NAME(name, &encoded) : 0;
    OsslBytes<unsigned char> der(encoded);
    if (len <= 0) {
        SSL_DEBUG("hvxSSL_oslNAME2fwDN name_len <= 0");
        return nullptr;
    }
    auto dn = std::make_unique<fwDN>(der.get(), len);
    if (!dn->GetName()) {
        SSL_DEBUG("hvxSSL_oslNAME2fwDN: the name does not decode");
        return nullptr;
    }
    return dn.release();
}

fwDNList *hvxSSL_oslNAMEs2fwDNs(const STACK_OF(X509_NAME) * names)
{
    if (!names) {
        SSL_DEBUG("hvxSSL_oslNAMEs2fwDNs:  sk_dn_list is NULL");
        return nullptr;
    }
    int count = sk_X509_NAME_num(names);
    // An empty stack also gives null. A server that names no CAs therefore leaves
    // hvxSSL_client_cert_cb with nothing to choose, and it returns 0.
    if (count <= 0) {
        SSL_DEBUG("hvxSSL_oslNAMEs2fwDNs: count <= 0");
        return nullptr;
    }
    auto *list = new fwDNList;
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<fwDN> dn(hvxSSL_oslNAME2fwDN(sk_X509_NAME_value(names, i)));
        list->Add(dn.get());
    }
    return list;
}

// Looks the result up row by row. For example, fwVALIDATE_REVOKED yields X509_V_ERR_CERT_REVOKED,
// and both fwVALIDATE_ISSUER_NOT_CA and fwVALIDATE_INCONSISTENT_CHAIN yield
// X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT.
int hvxSSL_ValResult2CertError(int validation_result)
{
    static const struct {
        int result, error;
    } map[] = {
        {fwVALIDATE_NOT_YET_VALID, X509_V_ERR_CERT_NOT_YET_VALID},
        {fwVALIDATE_EXPIRED, X509_V_ERR_CERT_HAS_EXPIRED},
        {fwVALIDATE_ISSUER_NOT_CA, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT},
        {fwVALIDATE_INCONSISTENT_CHAIN, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT},
        {fwVALIDATE_REVOKED, X509_V_ERR_CERT_REVOKED},
        {fwVALIDATE_NO_VALID_CRL, X509_V_ERR_UNABLE_TO_GET_CRL},
        {fwVALIDATE_CRL_NOT_RETRIEVED, X509_V_ERR_UNABLE_TO_GET_CRL},
        {fwVALIDATE_CRL_NOT_YET_VALID, X509_V_ERR_CRL_NOT_YET_VALID},
        {fwVALIDATE_CRL_EXPIRED, X509_V_ERR_CRL_HAS_EXPIRED},
    };
    for (const auto &row : map)
        if (row.result == validation_result)
            return row.error;
    // Every other result, those of the unsound signature or constraint
    // among them, reads as a certificate signature that does not verify.
    return X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE;
}
