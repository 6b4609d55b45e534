// The OCSP client: requests for the status of one certificate, and the
// checks of a responder's reply to them (the response's status and kind,
// the responder's identity, authority and signature, the nonce, and the
// status of every certificate asked about).
#pragma once

#include "base/util/hvBinBuf.h"
#include "cert/x509/fwCerts.h"

class fwRootCA;

// The DER of an unsigned OCSPRequest for cert, issued by issuer, into
// request, with a fresh 16-byte nonce whose copy goes to *nonce (a new
// buffer the caller deletes). Without cert the request names no
// certificate. sign is not supported and only noted; extra is not used.
// 0, or -1000 (bad input), -970 (allocation), -968 (encoding) or -1000
// (hashing); *nonce is null on failure.
int hvOcsp_createRequest(fwCert *cert, fwCert *issuer, int sign, fwCerts *extra, hvBinBuf *request,
                         hvBinBuf **nonce);

// Checks the DER of an OCSPResponse to a request for the certificates of
// requested, all issued by issuer; root is the trusted CA the chain is
// anchored at, whose OCSP servers are the only self-signed responders
// accepted. nonce is the request's (null or empty when none was sent).
// option and extra are not used. The thisUpdate and nextUpdate of the last
// certificate looked at replace *this_update and *next_update (each a new
// long the caller deletes; a missing nextUpdate leaves its out as it was).
// 0 when every certificate is good, -991 when one is revoked, or the
// failure's code; -1000 when no certificate or no issuer is given.
int hvOcsp_processReply(const unsigned char *reply, int len, fwCerts *requested, fwRootCA *root,
                        fwCert *issuer, const hvBinBuf *nonce, int option, fwCerts *extra, long **this_update,
                        long **next_update);

// The result code of an OCSPResponse's responseStatus: 0 for successful,
// the code of each failure status, -966 for an unassigned value.
int convertResponseStatuse(int status);
