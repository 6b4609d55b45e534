// The authority of the responder's certificate: a self-signed responder
// must be one the root CA names as its OCSP server, and every responder's
// certificate must pass the path and signature checks up to the issuer of
// the certificates asked about.
#include <memory>

#include "crypto/pk/fwPKobj.h"
#include "trust/holder/fwOcspServer.h"
#include "trust/holder/fwPKObjects.h"
#include "trust/holder/fwRootCA.h"
#include "trust/ocsp/internal/ocsp_internal.h"
#include "trust/validate/ValidateParams.h"
#include "trust/validate/validate_chain.h"

namespace {

// The settings of the responder's check: no revocation, certificate graces
// of 4800 s on both sides, the CRL settings unused.
enum : int { kResponderGrace = 4800 };

} // namespace

static int trusted_server(const fwCert &responder, const fwRootCA *root)
{
    fwOCSP_iterator_imp it(root ? root->OcspServers() : nullptr);
    if (!it.Curr()) {
        OCSP_FAIL("%s: responder cert is self signed and there are no trusted ocsp servers", __func__);
        return -972;
    }
    for (; it.Curr(); it.NextServer()) {
        fwCert *cert = it.CurrServer()->Cert();
        if (cert && *cert == responder) {
            OCSP_TRACE("%s: responder's certificate is self signed and defined as a trusted server",
                       __func__);
            return 0;
        }
    }
    OCSP_FAIL("%s: responder cert is self but it does not match any of the  trusted ocsp servers", __func__);
    return -972;
}

// The chain validation restricted to its path and signature steps, with no
// revocation and no name constraints: the top of the chain is the trusted
// CA's own certificate, which the path step checks for its dates only.
static int validate_path_and_signatures(const fwCerts &chain, fwRootCA &ca, const ValidateParams &params)
{
    fwChainCheck check;
    check.root = &ca;
    check.chain = &chain;
    check.params = &params;
    check.steps = fwValCerts_PATH | fwValCerts_SIGNATURES;
    int rc = fwValidateChain(check);
    if (rc != 0) {
        char text[256];
        fwCert_ValErrToStr(&chain, rc, check.level, text, sizeof text);
        OCSP_FAIL("%s: %s (level %d, CA %s)", __func__, text, check.level, ca.Name() ? ca.Name() : "");
    }
    return rc;
}

int hvOcsp__validate_responder(const fwCert *responder, bool self_signed, const fwRootCA *root,
                               fwCert *issuer)
{
    int rc = self_signed ? trusted_server(*responder, root) : 0;
    if (rc != 0)
        return rc;

    OCSP_TRACE("%s: validating responder's certificate", __func__);
    const char *name = issuer->Subject() ? issuer->Subject()->GetStr() : nullptr;
    fwPKobjPtr<fwRootCA> ca(new fwRootCA(name ? name : "", issuer, 0xffff, 4, 0xff, nullptr, 0, nullptr, -2));
    ValidateParams params(0, 0, kResponderGrace, kResponderGrace, -1, -1, 1, 0, 0, 0);

    // A self-signed responder stands for itself; the CA answering for its own
    // certificates is the chain's top alone; any other responder sits below
    // the CA that issued the certificates asked about. Its signature is
    // checked in every case, a delegated responder's included, so that a
    // certificate merely naming the CA as issuer is not taken.
    fwCerts chain(2);
    fwCert *own = const_cast<fwCert *>(responder);
    fwCert *top = self_signed ? own : issuer;
    if (!(*responder == *issuer))
        signed__add_shared(chain, own);
    signed__add_shared(chain, top);
    rc = validate_path_and_signatures(chain, *ca, params);
    if (rc != 0)
        OCSP_FAIL("%s: Validating the responder's certificate failed", __func__);
    return rc;
}
