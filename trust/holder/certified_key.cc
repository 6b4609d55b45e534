/*
 * Builds certified keys: the handle creates its implementation, which keeps its own copy of the
 * given chain, retains the root CA and key, and takes its DN from the chain's certificate at index
 * 0. The debug dump prints the named part, then the key, root CA and chain subjects.
 */
#include "trust/holder/fwCertifiedKey.h"
#include "trust/holder/internal/holder_internal.h"

static fwCerts copy_of(const fwCerts *chain)
{
    // A null chain becomes an empty chain, so DN and Herror always have a chain to read.
    return chain ? fwCerts(*chain) : fwCerts(0);
}

fwCertifiedKey_imp::fwCertifiedKey_imp(const char *name, const fwCerts *chain_in, fwRootCA *root_ca_in,
                                       fwPubKey *key_in, int purpose, const unsigned char *id, int id_len)
    : fwPKNamedObj_imp(name, purpose, id, id_len), chain(copy_of(chain_in)),
      root_ca(fwSharePKobj(root_ca_in)), key(fwSharePKobj(key_in))
{}

const fwDN *fwCertifiedKey_imp::DN() const
{
    fwCert *own = chain.Get(0);
    // An empty chain gives no DN, and Name then falls back to the stored name.
    return own ? own->Subject() : nullptr;
}

fwCertifiedKey::fwCertifiedKey(const char *name, const fwCerts *chain, fwRootCA *root_ca, fwPubKey *key,
                               int purpose, const unsigned char *id, int id_len)
    : fwPKNamedObj(new fwCertifiedKey_imp(name, chain, root_ca, key, purpose, id, id_len))
{}

void fwCertifiedKey::Herror() const
{
    if (!herror__gate())
        return;
    fwPKNamedObj::Herror();
    if (Key())
        Key()->Herror();
    if (RootCA())
        RootCA()->Herror();
    Chain().Herror("Certificate chain", fwCERT_SUBJECT_ONLY);
}
