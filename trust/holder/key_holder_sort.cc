// Re-sorting a key holder: keep only the top-level root CAs and give each
// certified key a chain built from the old holder's root-CA certificates.
// A holder read from a file may list an end entity and intermediates as
// "root CAs"; after the sort they stand in the key's chain instead.
#include <memory>

#include "trust/holder/fwKeyHolder.h"
#include "trust/holder/fwSWKeyHolder.h"
#include "trust/holder/internal/holder_internal.h"

// Whether a root CA of old stays a root CA: its certificate is self-issued
// or no root CA of old issued it, and no certified key of old carries its
// id (then it is that key's own certificate).
static bool stays_root(fwKeyHolder *old, fwRootCA *ca)
{
    fwCert *cert = ca->Cert();
    const fwDN *issuer = cert->Issuer();
    bool top = issuer->Equal(*cert->Subject()) == 1 || !old->CAByDN(issuer);
    return top && (!ca->Id() || !old->CertKeyByID(ca->Id(), ca->IdLen()));
}

// The chain of key from the old holder's root CAs, walked by issuer name up
// to a root CA of the new holder, which becomes the anchor (null when the
// walk ends without one). old_cas: how many root CAs old has.
static fwRootCA *build_chain(fwKeyHolder *old, fwKeyHolder *sorted, fwCertifiedKey *key, int old_cas,
                             fwCerts &chain)
{
    fwRootCA *ca = key->Id() ? old->CAByID(key->Id(), key->IdLen()) : nullptr;
    if (!ca && key->StoredName())
        ca = old->CAByName(key->StoredName());
    // Each step appends a certificate, so a cycle of issuer names among
    // several CAs ends once the chain holds as many certificates as old has
    // root CAs.
    while (ca && chain.Count() < old_cas) {
        fwCert *cert = ca->Cert();
        if (!cert || !cert->OK() || !cert->Subject())
            return nullptr;
        if (fwRootCA *anchor = sorted->CAByDN(cert->Subject()))
            return anchor;
        signed__add_shared(chain, cert);
        // A self-issued certificate that is no root CA of the new holder
        // (one marked as no root) ends the walk: its issuer is itself.
        if (!cert->Issuer() || cert->Issuer()->Equal(*cert->Subject()) == 1)
            return nullptr;
        ca = old->CAByDN(cert->Issuer());
    }
    return nullptr;
}

fwKeyHolder *fwKeyHolder_Sort(fwKeyHolder *old)
{
    if (!old)
        return nullptr;
    fwKeyHolder *sorted = fwKeyHolder_New();
    // Counted here, once, for every key's chain below.
    int old_cas = 0;
    {
        std::unique_ptr<fwRootCA_iterator> iter(old->RootCAs());
        for (; iter->Curr(); iter->Next()) {
            ++old_cas;
            fwRootCA *ca = iter->Curr();
            if (ca->Purpose() & FW_PURPOSE_NOT_ROOT)
                continue;
            fwCert *cert = ca->Cert();
            if (!cert || !cert->Issuer() || !cert->Subject()) {
                HOLDER_DEBUG("fwKeyHolder_Sort: Bad certificate (%s)", ca->Name() ? ca->Name() : "no name");
                continue;
            }
            if (stays_root(old, ca))
                sorted->AddCA(ca);
        }
    }
    std::unique_ptr<fwCertKey_iterator> iter(old->CertKeys());
    for (; iter->Curr(); iter->Next()) {
        fwCertifiedKey *key = iter->Curr();
        fwCerts chain(0);
        fwRootCA *anchor = build_chain(old, sorted, key, old_cas, chain);
        fwPKobjPtr<fwCertifiedKey> rebuilt(new fwCertifiedKey(key->StoredName(), &chain, anchor, key->Key(),
                                                              key->Purpose(), key->Id(), key->IdLen()));
        sorted->AddCertKey(rebuilt.get());
    }
    return sorted;
}
