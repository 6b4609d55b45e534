// What the OCSP client's sources share: its debug lines, the hashes a
// CertID holds, the matching of a SingleResponse to a certificate and the
// steps that choose, check and validate the responder.
#pragma once

#include <openssl/ocsp.h>
#include <openssl/x509.h>

#include "base/debug/debug_gate.h"
#include "cert/x509/fwCerts.h"
#include "crypto/md/hv_md.h"
#include "crypto/pk/fwPKobj.h"
#include "crypto/util/ossl_owner.h"

class fwRootCA;

// Every line of the client goes under the topic "OCSP"; failures at level 1,
// the steps' progress at level 5.
#define OCSP_FAIL(...) TD_TOPIC_LINE("OCSP", 1, 0, __VA_ARGS__)
#define OCSP_TRACE(...) TD_TOPIC_LINE("OCSP", 5, 0, __VA_ARGS__)

// The certificate's own DER decoded by the TLS library; null when it does
// not decode.
OsslPtr<X509> hvOcsp__x509(const fwCert *cert);

// The digest (type md) of the DER of cert's issuer name into out (at least
// HV_MD_MAX_SIZE bytes): its length, -968 when the name does not encode or
// -1000 when the hash fails.
int hvOcsp__issuer_name_hash(const fwCert *cert, int md, unsigned char *out);
// The digest of the contents of issuer's subjectPublicKey BIT STRING: its
// length, -968 when the certificate does not decode or -1000 when the hash
// fails.
int hvOcsp__issuer_key_hash(const fwCert *issuer, int md, unsigned char *out);
// The digest of the contents of a subjectPublicKey BIT STRING.
int hvOcsp__key_hash(const X509 *cert, int md, unsigned char *out);

// The first SingleResponse of basic whose CertID names cert issued by
// issuer; null when there is none.
OCSP_SINGLERESP *hvOcsp__response_for(OCSP_BASICRESP *basic, const fwCert *cert, const fwCert *issuer);

// The responder the reply names, one of its certs that is authorised to
// answer for the certificates of issuer, in responder, and whether it was
// taken as self-signed. 0, -1000 (no certs), -973 (no responder id) or -972
// (none authorised).
int hvOcsp__responder_cert(OCSP_BASICRESP *basic, const fwCert *issuer, fwPKobjPtr<fwCert> &responder,
                           bool *self_signed);
// The reply's signature by the responder's key: 0, -966 (no key, unknown
// or refused digest), -968 (re-encoding) or -993 (bad signature).
int hvOcsp__verify_signature(OCSP_BASICRESP *basic, const fwCert *responder);
// The responder's own authority: a self-signed one must be one of root's
// OCSP servers, and every responder's chain up to issuer must pass the path
// and signature checks. 0 or the failure's code.
int hvOcsp__validate_responder(const fwCert *responder, bool self_signed, const fwRootCA *root,
                               fwCert *issuer);
