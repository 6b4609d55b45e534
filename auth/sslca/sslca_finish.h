// The final checks of an sslca run, once TLS is up: the peer certificate
// must carry the peer's SIC name, and the result of the peer chain's
// revocation check decides whether the connection goes on.
#pragma once

#include "runtime/conn/fwasync.h"
#include "trust/validate/fwValidationRC.h"

// Method errors of failed revocation checks (texts: the result's own).
enum : int {
    SSLCA_ERR_NOT_YET_VALID = 321,
    SSLCA_ERR_EXPIRED = 322,
    SSLCA_ERR_REVOKED = 323,
    SSLCA_ERR_NO_VALID_CRL = 324,
    SSLCA_ERR_CRL_NOT_RETRIEVED = 325,
    SSLCA_ERR_CRL_NOT_YET_VALID = 326,
    SSLCA_ERR_CRL_EXPIRED = 327,
};

// 0 when the peer certificate carries the peer record's SIC name, or the
// peer presented no chain (an asymmetric client); -1 (logged) otherwise. A
// client needs a SIC name in the peer record; a server takes a record
// without one.
int sslca_verify_cert_sicname(FwConn *conn);

// The end of a handler's run, once TLS is up and the revocation lists are
// exchanged: the peer's SIC name is checked, the connection's mode bit 0x2
// is restored, the run's reference on the definitions is dropped and the
// connection returns to the secure channel and is resumed there: at once,
// or, when the auth flags ask for revocation, once the peer chain's check
// passed (the run's level stays while the check runs, so that a connection
// that ends meanwhile detaches it). 1, or 0 with the method error
// recorded. The connection's opaque is the handler's run record.
int sslca_finish(FwConn *conn);

// What a revocation result means for a connection with the auth flags: 0
// when it goes on (a valid chain, or a missing or stale CRL where the flags
// allow one), else the method error to record: 321 to 327 by result, 317
// for every other one.
int sslca_validation_code(int result, int auth_flags);

// The revocation check's callback (opaque: the FwConn). A valid chain marks
// the TLS connection checked and resumes the connection, as does a result
// the auth flags allow; any other result records its error with the
// result's text and ends the connection. A connection without TLS records
// 316 and ends.
void sslca_validate_callback(fwValidationRC result, const char *text, int level, long expiry, void *opaque);
