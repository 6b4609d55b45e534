#include <cstring>

#include "trust/anchor/chain_order.h"
#include "trust/anchor/fix_chain.h"
#include "trust/anchor/internal/anchor_internal.h"

static fwCert_SubCAFunc g_sub_ca_func = nullptr;

void fwCert_SetSubCAFunc(fwCert_SubCAFunc func)
{
    g_sub_ca_func = func;
}

// Certificates are the same when both exist and their DER is equal.
static bool same_cert(const fwCert *a, const fwCert *b)
{
    return a && b && *a == *b;
}

// The slot, among 1 to top - 1, of the first certificate that is a trusted
// root CA's own certificate, searched from the top down or from slot 1 up
// (index 0 is not examined); its CA goes to *ca. -1 when there is none.
// Going up, each CA found by the subject's DN is noted before the
// certificates are compared.
static int find_own_root(const fwCerts &chain, fwKeyHolder &holder, int top, bool upward, const char *fn,
                         fwRootCA **ca)
{
    for (int n = 1; n <= top - 1; ++n) {
        const int i = upward ? n : top - n;
        fwCert *cert = chain.Get(i);
        fwRootCA *found = cert && cert->Subject() ? holder.CAByDN(cert->Subject()) : nullptr;
        if (!found)
            continue;
        if (upward)
            ANCHOR_DEBUG("%s: Found additional root CA down the chain with the same DN, need to check if "
                         "certificate is indeed the same",
                         fn);
        if (same_cert(cert, found->Cert())) {
            *ca = found;
            return i;
        }
    }
    return -1;
}

// A long chain runs past a trusted root CA: cut it above the first root
// certificate found below the top.
static fwRootCA *cut_long_chain(fwCerts &chain, fwKeyHolder &holder, int top, const char *fn)
{
    fwRootCA *ca = nullptr;
    const int at = find_own_root(chain, holder, top, false, fn, &ca);
    if (at < 0)
        return nullptr;
    anchor__delete_from(chain, at + 1, fn);
    ANCHOR_DEBUG("%s: Got a long chain. Found the root CA down the chain", fn);
    return ca;
}

// A short chain stops below the local key's root: extend it with the part
// of the local key's chain from the top's issuer upward, then the key's
// root certificate.
static fwRootCA *extend_short_chain(fwCerts &chain, fwKeyHolder &holder, const fwDN *issuer, const char *fn)
{
    if (!issuer) {
        ANCHOR_DEBUG("%s: top cert doesn't have DN", fn);
        return nullptr;
    }
    fwCertifiedKey *key = holder.CertKeyBySubCA(*issuer);
    if (!key) {
        ANCHOR_DEBUG("%s: Can't find the chains' root CA in my token", fn);
        return nullptr;
    }
    const fwCerts &own = key->Chain();
    int from = -1;
    for (int i = 1; i <= own.Top() && from < 0; ++i) {
        fwCert *cert = own.Get(i);
        if (cert && anchor__names_equal(cert->Subject(), issuer))
            from = i;
    }
    if (from < 0) {
        ANCHOR_DEBUG("%s: Failed to fix chain", fn);
        return nullptr;
    }
    for (int i = from; i <= own.Top(); ++i)
        if (own.Get(i))
            signed__add_shared(chain, own.Get(i));
    ANCHOR_DEBUG("%s: adding root ca to chain", fn);
    fwRootCA *ca = key->RootCA();
    if (ca && ca->Cert() && !same_cert(chain.Get(chain.Top()), ca->Cert()))
        signed__add_shared(chain, ca->Cert());
    ANCHOR_DEBUG("%s: Got short chain. Extended it to my root CA", fn);
    fwCert_PrintChain(fn, "extended chain", nullptr, &chain, 5);
    return ca;
}

fwRootCA *fwCert_FixChain_do(fwCerts *chain, fwKeyHolder *holder)
{
    static const char *const fn = "fwCert_FixChain_do";
    if (!chain || !holder) {
        ANCHOR_DEBUG("%s: chain is NULL, returning", fn);
        return nullptr;
    }
    int top = chain->Top();
    if (top < 0) {
        ANCHOR_DEBUG("%s: top < 0, returning", fn);
        return nullptr;
    }
    fwCert_PrintChain(fn, "received chain", nullptr, chain, 5);
    holder->Herror_Short();
    fwCert *top_cert = chain->Get(top);
    bool only_root = false;
    fwRootCA *ca = top_cert->Subject() ? holder->CAByDN(top_cert->Subject()) : nullptr;
    if (ca) {
        // The peer sent a certificate of a trusted root: ours replaces it.
        if (same_cert(top_cert, ca->Cert())) {
            only_root = chain->Count() == 1;
        } else {
            bool known = false;
            const fwCerts *more = ca->AdditionalCerts();
            for (int i = 0; more && i < more->Size() && !known; ++i)
                known = same_cert(top_cert, more->Get(i));
            if (!known) {
                ANCHOR_DEBUG("%s: Failed to fix chain, certificate of non-trusted CA with DN of trusted CA",
                             fn);
                return nullptr;
            }
        }
        chain->Del(top);
    } else if (top_cert->Issuer() && (ca = holder->CAByDN(top_cert->Issuer())) != nullptr) {
        // Signed by a trusted root: the root's certificate goes on top.
    } else {
        ANCHOR_DEBUG("%s: didn't find root ca in chain top", fn);
        if (fwRootCA *found = cut_long_chain(*chain, *holder, top, fn))
            return found;
        return extend_short_chain(*chain, *holder, top_cert->Issuer(), fn);
    }

    fwCert *signer = only_root ? ca->Cert() : ca->CertBySignee(chain->Get(chain->Top()));
    if (!signer) {
        ANCHOR_DEBUG("%s: didn't find cert in CA that matches chain top", fn);
        return nullptr;
    }
    signed__add_shared(*chain, signer);

    // A trusted root further down: the chain ends there.
    fwRootCA *lower = nullptr;
    const int at = find_own_root(*chain, *holder, top, true, fn, &lower);
    if (at >= 0) {
        ANCHOR_DEBUG("%s: Found matching root CA down the chain. Chopping will be done", fn);
        anchor__delete_from(*chain, at + 1, fn);
        ANCHOR_DEBUG("%s: finished removing non-needed certs from the chain returning chopped chain", fn);
        return lower;
    }
    ANCHOR_DEBUG("%s: Found the root CA %s in my token", fn, ca->Name() ? ca->Name() : "");
    return ca;
}

// Sorts the chain into itself; 0 or -1.
static int sort_in_place(fwCerts &chain)
{
    fwCerts sorted(0);
    if (fwCerts_Sort(&chain, &sorted) != 0)
        return -1;
    anchor__copy_chain(sorted, chain);
    return 0;
}

fwRootCA *fwCert_FixChain(fwCerts &chain, fwKeyHolder &holder)
{
    if (fwRootCA *ca = fwCert_FixChain_do(&chain, &holder))
        return ca;
    if (chain.Count() == 1) {
        fwCert *only = chain.Get(chain.Top());
        if (anchor__names_equal(only->Issuer(), only->Subject()))
            return nullptr;
    }
    if (!g_sub_ca_func || g_sub_ca_func(chain) < 0 || sort_in_place(chain) != 0)
        return nullptr;
    return fwCert_FixChain_do(&chain, &holder);
}

fwRootCA *fwCert_FixChainC(fwCerts *chain, fwKeyHolder *holder)
{
    return chain && holder ? fwCert_FixChain(*chain, *holder) : nullptr;
}

// The common checks of the two name queries: sorts and anchors the chain;
// the root CA, or null with the reason written.
static fwRootCA *sorted_and_anchored(fwCerts *chain, fwKeyHolder *holder, const char *fn)
{
    if (sort_in_place(*chain) != 0 || chain->Count() == 0) {
        ANCHOR_DEBUG("%s: Got inconsistent chain from peer", fn);
        return nullptr;
    }
    fwRootCA *ca = fwCert_FixChain(*chain, *holder);
    if (!ca)
        ANCHOR_DEBUG("%s: Failed to get root CA from chain", fn);
    return ca;
}

// Copies at most size - 1 bytes of text and ends buf with a NUL.
static void copy_cut(char *buf, int size, const char *text)
{
    size_t len = strnlen(text, static_cast<size_t>(size - 1));
    memcpy(buf, text, len);
    buf[len] = '\0';
}

int fwCert_UseCN2FetchUser(fwCerts *chain, fwKeyHolder *holder, char *name, int name_size, char *dn,
                           int dn_size)
{
    static const char *const fn = "fwCert_UseCN2FetchUser";
    if (!holder || !chain || name_size < 1 || dn_size < 1 || !name || !dn) {
        ANCHOR_DEBUG("%s: Bad Input, No Key Holder or Chain or User Name", fn);
        return -1;
    }
    fwRootCA *ca = sorted_and_anchored(chain, holder, fn);
    if (!ca)
        return -1;
    if (!ca->UseCN2FetchUser())
        return 0;
    fwCert *ee = chain->Get(0);
    const fwDN *subject = ee ? ee->Subject() : nullptr;
    if (!subject || !subject->GetStr()) {
        ANCHOR_DEBUG("%s: Failed to retrieve the subject dn from chain", fn);
        return -1;
    }
    char cn[4096];
    if (subject->GetCN(cn, sizeof(cn)) != 0) {
        ANCHOR_DEBUG("%s: Failed to find common name in the DN", fn);
        return -1;
    }
    copy_cut(name, name_size, cn);
    copy_cut(dn, dn_size, subject->GetStr());
    return 1;
}

int fwCert_IsMsEnterprise(fwCerts *chain, fwKeyHolder *holder, char *buf, int size)
{
    static const char *const fn = "fwCert_IsMsEnterprise";
    if (!holder || !chain || size < 1 || !buf) {
        ANCHOR_DEBUG("%s: Bad Input, No Key Holder or Chain or User Name", fn);
        return -1;
    }
    fwRootCA *ca = sorted_and_anchored(chain, holder, fn);
    if (!ca)
        return -1;
    if (!ca->IsMsEnterprise())
        return 0;
    fwCert *ee = chain->Get(0);
    const fwGeneralNames *alt = ee ? ee->AltNames() : nullptr;
    if (!alt) {
        ANCHOR_DEBUG("%s: Failed to retrieve alternate names from chain", fn);
        return -1;
    }
    // The library reads no other name but the user principal name as an
    // other name.
    const fwGeneralName *upn = nullptr;
    for (int i = 0; i < alt->Count() && !upn; ++i)
        if (alt->Get(i)->GetType() == fwGN_OTHER_NAME)
            upn = alt->Get(i);
    fwString text = upn ? upn->GetStr() : fwString();
    if (!text.getstr() || !*text.getstr()) {
        ANCHOR_DEBUG("%s: Failed to find principal name among alternate names", fn);
        return -1;
    }
    const char *colon = strchr(text.getstr(), ':');
    if (!colon || strlen(colon) < 3) {
        ANCHOR_DEBUG("%s: malformed principal name", fn);
        return -1;
    }
    copy_cut(buf, size, colon + 2);
    return 1;
}
