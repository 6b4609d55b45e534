// The authority of the responder's certificate: a self-signed responder
// must be one the root CA names as its OCSP server.
#include "trust/holder/fwOcspServer.h"
#include "trust/holder/fwPKObjects.h"
#include "trust/holder/fwRootCA.h"
#include "trust/ocsp/internal/ocsp_internal.h"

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

int hvOcsp__validate_responder(const fwCert *responder, bool self_signed, const fwRootCA *root, fwCert *)
{
    if (self_signed)
        return trusted_server(*responder, root);
    return 0;
}
