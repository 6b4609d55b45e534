// The result codes of certificate validation and revocation checks, and the
// texts shown for them: a short one per code and a long one that names the
// certificate or CRL concerned.
#pragma once

#include "cert/crl/fwCRL.h"
#include "cert/x509/fwCerts.h"

enum fwValidationRC : int {
    fwVALIDATE_OK = 0,
    fwVALIDATE_ASYNC = -1, // the answer comes through the callback
    fwVALIDATE_BLACK_LISTED = -1002,
    fwVALIDATE_UNTRUSTED = -1001,
    fwVALIDATE_BAD_INPUT = -1000,
    fwVALIDATE_NOT_YET_VALID = -999,
    fwVALIDATE_EXPIRED = -998,
    fwVALIDATE_UNHANDLED_CRIT_EXT = -997,
    fwVALIDATE_ISSUER_NOT_CA = -996,
    fwVALIDATE_PATH_LEN = -995,
    fwVALIDATE_INCONSISTENT_CHAIN = -994,
    fwVALIDATE_BAD_SIGNATURE = -993,
    fwVALIDATE_KEY_USAGE = -992,
    fwVALIDATE_REVOKED = -991,
    fwVALIDATE_NO_VALID_CRL = -990,
    fwVALIDATE_CRL_FETCH_FAILED = -989, // or the check timed out
    fwVALIDATE_BLOCKING = -988,
    fwVALIDATE_NAME_CONSTRAINTS = -987,
    fwVALIDATE_CRL_NOT_RETRIEVED = -986,
    fwVALIDATE_CRL_NOT_YET_VALID = -985,
    fwVALIDATE_CRL_EXPIRED = -984,
    fwVALIDATE_OCSP_DECODE = -983,
    fwVALIDATE_OCSP_UNREACHABLE = -982,
    fwVALIDATE_OCSP_MALFORMED_REQUEST = -981,
    fwVALIDATE_OCSP_INTERNAL_ERROR = -980,
    fwVALIDATE_OCSP_TRY_LATER = -979,
    fwVALIDATE_OCSP_SIG_REQUIRED = -978,
    fwVALIDATE_OCSP_UNAUTHORIZED = -977,
    fwVALIDATE_OCSP_CERT_UNKNOWN = -975,
    fwVALIDATE_OCSP_NO_URL = -974,
    fwVALIDATE_OCSP_NOT_PROCESSED = -973,
    fwVALIDATE_OCSP_NO_RESPONDER_CERT = -972,
    fwVALIDATE_OCSP_TOO_OLD = -971,
    fwVALIDATE_INTERNAL = -970,
    fwVALIDATE_OCSP_NOT_POSTED = -969,
    fwVALIDATE_ENCODE = -968,
    fwVALIDATE_CRL_TOO_BIG = -967,
    // An OCSP answer of a status, type, version, algorithm or nonce that is
    // not supported or not the request's.
    fwVALIDATE_OCSP_UNSUPPORTED = -966,
    fwVALIDATE_STATUS_UNKNOWN = -965,
    // The immediate answer of an asynchronous check whose CRL mode is 2.
    fwVALIDATE_CRL_IMMEDIATE = -9866,
};

// The result callback of every asynchronous check: the code, a text (null
// or empty for none), the chain level it refers to (0 the end-entity
// certificate, -1 none), the expiry of the answer (seconds since 1970, -1
// none) and the caller's opaque pointer.
typedef void (*fwValidation_cb)(fwValidationRC rc, const char *text, int level, long expiry, void *opaque);

// The short text of a code; "validation general error" for a code without
// one.
const char *fwValidationRC_GetString(int code);

// The long text of a code into out, cut to outlen - 1 characters and
// terminated; nothing is written for an outlen of 0 or less. The
// certificate is the chain's entry at level (none for a negative level);
// crl, when given, is the one the CRL codes name. With a certificate and
// subject set, its subject text follows the message directly. The whole
// text is at most 1023 characters.
void fwCert_ValErrToStr_ex(const fwCerts *chain, const fwCRL *crl, int code, int level, char *out, int outlen,
                           int subject);
// The same with no CRL and the subject shown.
void fwCert_ValErrToStr(const fwCerts *chain, int code, int level, char *out, int outlen);

// Whether the code says the certificate is revoked.
bool isCertificateRevoked(int code);
