/*
 * Builds OCSP responder entries from a parameter set: a name, a URL and an optional responder
 * certificate given as Base64 DER. CreateObject reads the members and decodes the certificate
 * through responder_cert. It then passes a raw pointer to the constructor, which stores
 * fwSharePKobj of it, while CreateObject's own fwPKobjPtr ends at return. Null name or URL strings
 * become empty strings.
 */
#include <cstring>

#include "base/set/fwobj.h"
#include "base/util/base64.h"
#include "trust/holder/fwOcspServer.h"
#include "trust/holder/internal/holder_internal.h"

fwOcspServer_imp::fwOcspServer_imp(const char *name_in, const char *url_in, fwCert *cert_in)
    : name(name_in ? name_in : ""), url(url_in ? url_in : ""), cert(fwSharePKobj(cert_in))
{
    HOLDER_DEBUG("fwOcspServer_imp::fwOcspServer_imp: create new");
}

fwOcspServer_imp::~fwOcspServer_imp()
{
    HOLDER_DEBUG("fwOcspServer_imp::fwOcspServer_imp: delete");
}

fwOcspServer::fwOcspServer(const char *name, const char *url, fwCert *cert)
    : fwPKobj(new fwOcspServer_imp(name, url, cert))
{}

// The responder certificate of the member "certificate", or null (with the
// reason in a debug line) when it is missing, not Base64 or not a
// certificate.
static fwPKobjPtr<fwCert> responder_cert(fwset *params)
{
    static const char *const fn = "fwOcspServer::CreateObject";
    const char *text = fwobj_get(params, "certificate");
    if (!text || !*text) {
        HOLDER_DEBUG("%s: No cert template in params.", fn);
        return nullptr;
    }
    unsigned char *der = nullptr;
    int len = 0;
    int size = 0;
    // Base64DecodeEx allocates der. The buffer is released just below, whether or not the bytes
    // parse as a certificate.
    if (Base64DecodeEx(text, static_cast<int>(strlen(text)), &der, &len, &size) != 0) {
        HOLDER_DEBUG("%s: certificate is not Base64", fn);
        return nullptr;
    }
    fwPKobjPtr<fwCert> cert(fwCert_Decode(reinterpret_cast<const char *>(der), len));
    Base64FreeBufferEx(der);
    if (!cert)
        HOLDER_DEBUG("%s: certificate does not decode", fn);
    return cert;
}

fwOcspServer *fwOcspServer::CreateObject(fwset *params)
{
    // Without a parameter set no server is made at all.
    if (!params)
        return nullptr;
    const char *url = fwobj_get(params, "url");
    fwPKobjPtr<fwCert> cert = responder_cert(params);
    // A missing or undecodable certificate still yields a server, only with a null certificate,
    // and a missing URL becomes "".
    fwOcspServer *server = new fwOcspServer(fwobj_name(params), url && *url ? url : "", cert.get());
    server->Herror();
    return server;
}

void fwOcspServer::Herror() const
{
    if (!herror__gate())
        return;
    HOLDER_DEBUG("fwOcspServer_imp::Herror: ocsp name: %s url: %s", Name(), Url());
    if (Cert())
        Cert()->Herror(fwCERT_SUBJECT_ONLY);
}
