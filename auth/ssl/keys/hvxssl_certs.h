// Certificates and names between the library's objects and the TLS
// library's, and the certificate error a failed validation gives a peer.
#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

class fwCert;
class fwCertifiedKey;
class fwDN;
class fwDNList;

// A new certificate decoded from the DER of cert; null for null, or when
// it does not encode or decode soundly.
fwCert *hvxSSL_X509toFwCert(X509 *cert);
// A new TLS library certificate of cert's DER; null for null or no DER.
X509 *hvxSSL_fwCert2X509(fwCert *cert);
// The first certificate of the key's chain in chain order (the key's own
// certificate) as a new TLS library certificate; null without key or
// chain, or when the chain does not sort. The key's chain is left as it is.
X509 *hvxSSL_fwCertifiedKey2X509(fwCertifiedKey *key);
// 1 when both have DER encodings of equal length and bytes, else 0.
int hvxSSL_eq_fwcert(fwCert *a, fwCert *b);

// A new TLS library name of the DN's DER; null for null or a DN that does
// not encode or decode.
X509_NAME *hvxSSL_fwDN2oslNAME(const fwDN *dn);
// A new DN of the name's DER; null for null or a name that does not encode
// or decode.
fwDN *hvxSSL_oslNAME2fwDN(const X509_NAME *name);
// A new list of the DNs of the names in their order, a name that does not
// convert left out; null for a null or empty stack.
fwDNList *hvxSSL_oslNAMEs2fwDNs(const STACK_OF(X509_NAME) * names);

// The TLS library's certificate error for a validation result: the error
// the verification callback leaves in the store when it rejects a chain.
int hvxSSL_ValResult2CertError(int validation_result);

// The peer chain check installed on every context (the TLS library's
// certificate verification callback): 1 accepts, 0 rejects with the
// certificate error set in ctx and the result in the connection.
int hvxSSL_VerifyCertCallback(X509_STORE_CTX *ctx, void *arg);
