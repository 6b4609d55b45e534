// Why a certificate check refused a chain, in words an administrator can
// act on: which certificate, issued by whom, valid until when. Kept on the
// connection beside the validation result, whose text stays the error's,
// and handed to the secure channel's step reason when the negotiation
// fails.
#pragma once

#include <string>

#include <openssl/ssl.h>

#include "trust/validate/validate_chain.h"

class fwCert;
class fwCerts;
class fwKeyHolder;
class fwRootCA;
struct _hvxSSL;

// The peer check's one validation of the anchored chain (check's root,
// chain, params and steps filled in): with the revocation step, on a
// connection negotiated from socket events, what the CRL cache cannot
// answer now is fetched in the same call and its answer kept on the
// connection for the step after the handshake (hvxSSL_checkCrl). The
// result is the validation's, revocation as the cache holds it now.
int hvxssl__validate_peer_chain(_hvxSSL *conn, fwChainCheck &check);

// The peer's role as the connection sees it: "server" on a client, else
// "client".
const char *hvxssl__peer_role(const _hvxSSL *conn);
// A certificate's end of validity, "YYYY-MM-DD hh:mm:ss UTC".
std::string hvxssl__cert_end_text(const fwCert *cert);
// Why the peer's chain anchors at none of the key holder's root CAs, or at
// another than the trusted one (trusted, when not null): the own file
// holds no CA certificate, or the chain's issuer and the own CAs.
std::string hvxssl__unanchored_text(const _hvxSSL *conn, const fwCerts *chain, fwKeyHolder *holder,
                                    const fwRootCA *trusted);
// Why the path step refused the chain at level for rc, when the validity
// dates are the cause: the certificate's subject and its dates; else
// empty.
std::string hvxssl__path_text(const _hvxSSL *conn, const fwCerts *chain, int level, int rc);
// After the peer's alert that the certificate expired (expired_alert) or
// that it is bad: the own certificate (or one of its chain) that expired,
// or is not yet valid, by this host's clock, with the date; after the
// expiry alert the own certificate's end date when none did, after the
// other nothing.
std::string hvxssl__own_validity_text(SSL *ssl, bool expired_alert);
