// The issuing distribution point of a CRL: which certificates it covers and
// under which names it is published.
#pragma once

#include <openssl/x509v3.h>

#include "cert/ext/fwExtension.h"
#include "cert/gn/fwgn.h"

// Which certificates a CRL covers.
enum fwCRL_contents : int { fwCRL_ALL = 0, fwCRL_CA_ONLY = 1, fwCRL_USERS_ONLY = 2 };

class fwIssuingDP_imp;
class fwIssuingDP : public fwExtension {
public:
    fwIssuingDP(fwCRL_contents contents, const fwGeneralNames *names);
    fwIssuingDP(fwCRL_contents contents, const GENERAL_NAMES *names);
    fwCRL_contents Type() const;
    const fwGeneralNames *DP() const;
    // Appends the directory names and URIs to names.
    void AsnNames(GENERAL_NAMES *names) const;

private:
    fwIssuingDP_imp *imp() const;
};

fwIssuingDP *fwIssuingDP_new(fwCRL_contents contents, const fwGeneralNames *names);
void fwIssuingDP_delete(fwIssuingDP *dp);
