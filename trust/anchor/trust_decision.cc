// The trust decision over a received chain: sort it, find the lowest
// certificate that is a trusted CA's own certificate or is signed by a
// trusted CA, and make the canonical chain that ends in the trusted CA's
// own certificate (never the peer's copy of it).
#include <algorithm>

#include "trust/anchor/chain_order.h"
#include "trust/anchor/internal/anchor_internal.h"
#include "trust/holder/fwKeyHolder.h"
#include "trust/holder/fwSWKeyHolder.h"

// Levels above this are not searched: a longer chain is not trusted.
static const int kMaxTrustLevel = 100;

// True when the certificate lacks an issuer or a subject, or names itself as its issuer; in each
// case no higher issuer can be looked up for it.
static bool self_issued_or_nameless(const fwCert *cert)
{
    return !cert->Issuer() || !cert->Subject() || anchor__names_equal(cert->Issuer(), cert->Subject());
}

// Whether cert equals, by fwCert comparison, the CA's own certificate or one of its additional
// certificates; a null cert is never one.
static bool is_ca_certificate(fwRootCA *ca, const fwCert *cert)
{
    if (!cert)
        return false;
    if (ca->Cert() && *ca->Cert() == *cert)
        return true;
    const fwCerts *more = ca->AdditionalCerts();
    for (int i = 0; more && i < more->Size(); ++i)
        if (more->Get(i) && *more->Get(i) == *cert)
            return true;
    return false;
}

// 1 only when the certificate names the CA as its issuer and the CA finds a certificate of its own
// that signed it; a null CA or certificate gives 0.
int fwKeyHolder_imp::IsSignedByTrustedCA(fwRootCA *ca, fwCert *cert)
{
    if (!ca || !cert || !anchor__names_equal(cert->Issuer(), ca->DN()) || !ca->CertBySignee(cert))
        return 0;
    ANCHOR_TOPIC("%s: Trust Found!", "fwKeyHolder_imp::IsSignedByTrustedCA");
    return 1;
}

// 1 when the certificate carries the CA's name as its subject and the same public key as the CA's
// certificate, so a peer's copy of the root counts even when other fields differ; a CA without a
// certificate gives 0.
int fwKeyHolder_imp::IsCertTrustedCA(fwRootCA *ca, fwCert *cert)
{
    if (!ca || !cert || !ca->Cert() || !anchor__names_equal(cert->Subject(), ca->DN()))
        return 0;
    return fwPubKey_Equal(ca->Cert()->PubKey(), cert->PubKey()) == 1 ? 1 : 0;
}

fwRootCA *fwKeyHolder_imp::IsCertTrusted(fwCert *cert, TrustType &trust)
{
    trust = TRUST_NONE;
    if (!cert || !cert->Subject() || !cert->Issuer()) {
        ANCHOR_TOPIC("%s: invalid certificate", "fwKeyHolder_imp::IsCertTrusted");
        return nullptr;
    }
    // The signed-by test runs before the is-CA test, so a copy of the root that the CA verifies
    // can come back as TRUST_SIGNED_BY_CA; CanonizeChain drops such a copy through
    // is_ca_certificate.
    fwRootCA *ca = RootCA_Lookup(*cert->Issuer());
    if (IsSignedByTrustedCA(ca, cert)) {
        trust = TRUST_SIGNED_BY_CA;
        return ca;
    }
    ca = RootCA_Lookup(*cert->Subject());
    if (IsCertTrustedCA(ca, cert)) {
        trust = TRUST_IS_CA;
        return ca;
    }
    return nullptr;
}

void fwKeyHolder_imp::TruncateChain(fwCerts &chain, int level)
{
    if (chain.Count() <= 0) {
        ANCHOR_TOPIC("%s: sorted_chain <= 0. returning", "fwKeyHolder_imp::TruncateChain");
        return;
    }
    // A negative level clamps to 0, which empties the chain.
    anchor__delete_from(chain, std::max(level, 0), nullptr);
}

int fwKeyHolder_imp::CopyChain(const fwCerts &src, fwCerts &dst)
{
    // An empty source leaves dst as it was.
    if (src.Count() <= 0) {
        ANCHOR_TOPIC("%s: sorted_chain <= 0, returning.", "fwKeyHolder_imp::CopyChain");
        return -1;
    }
    anchor__copy_chain(src, dst);
    return 0;
}

void fwKeyHolder_imp::CanonizeChain(fwRootCA *ca, const fwCerts &sorted, fwCerts &out, int level,
                                    TrustType trust)
{
    if (level < 0 || !ca || (trust != TRUST_IS_CA && trust != TRUST_SIGNED_BY_CA))
        return;
    // A certificate signed by the CA stays, unless it is one of the CA's
    // own certificates (a self-signed root): the peer's copy never stays
    // below the CA's certificate.
    if (trust == TRUST_SIGNED_BY_CA && !is_ca_certificate(ca, sorted.Get(level)))
        ++level;
    // From here on, level is the first slot to drop. Example: sorted [EE, Inter, RootCopy] with
    // Inter signed by the CA at level 1 gives level 2, so out keeps EE and Inter, and the CA's
    // certificate that signed Inter is appended: [EE, Inter, CA].
    CopyChain(sorted, out);
    TruncateChain(out, level);
    fwCert *top = out.Get(out.Top());
    // The end entity itself was the CA's certificate: the chain is the
    // CA's own certificate alone.
    fwCert *own = top ? ca->CertBySignee(top) : ca->Cert();
    // When the CA holds no certificate that signed the top, out is left ending below the CA.
    if (own)
        signed__add_shared(out, own);
}

// Searches the received chain from slot start (capped at its top) down to 0 for a certificate
// whose subject is the issuer of sorted's certificate at level (both missing also counts) and
// whose key verifies that certificate. The first match is appended to sorted and its received slot
// is returned, so a caller can resume below it. Returns -1 when there is no match.
int fwKeyHolder_imp::AddIssuerFromOriginalChain(const fwCerts &received, fwCerts &sorted, int level,
                                                int start)
{
    static const char *const fn = "fwKeyHolder_imp::AddIssuerFromOriginalChain";
    fwCert *cert = sorted.Get(level);
    if (!cert)
        return -1;
    for (int l = std::min(start, received.Top()); l >= 0; --l) {
        fwCert *candidate = received.Get(l);
        if (!candidate) {
            ANCHOR_TOPIC("%s: invalid or missing certificate in level %d", fn, l);
            continue;
        }
        bool names_match = candidate->Subject() && cert->Issuer()
                               ? anchor__names_equal(candidate->Subject(), cert->Issuer())
                               : !candidate->Subject() && !cert->Issuer();
        fwPubKey *key = candidate->PubKey();
        if (names_match && key && cert->VerifySig(key) == 0) {
            signed__add_shared(sorted, candidate);
            ANCHOR_TOPIC("%s: IntermediateCA Found in original chain, at level %d.", fn, l);
            return l;
        }
    }
    return -1;
}

fwRootCA *fwKeyHolder_imp::IsChainTrusted(const fwCerts &unsorted, fwCerts &out)
{
    static const char *const fn = "fwKeyHolder_imp::IsChainTrusted";
    // The sort works on a copy, so unsorted is never edited; out is written only when trust is
    // found.
    fwCerts sorted(0);
    fwCerts_Sort(&unsorted, &sorted);
    fwCert_PrintChain(fn, "unsorted chain", "CERT", &unsorted, 5);
    fwCert_PrintChain(fn, "sorted chain", "CERT", &sorted, 5);
    int level = 0;
    // Count is read on every pass because IsSignedByIntermediateCA may append a cached issuer to
    // sorted. Example: [EE, Inter] with a cached issuer X of Inter appends X at level 1, and level
    // 2 then tests X.
    for (; level < sorted.Count(); ++level) {
        if (level == kMaxTrustLevel)
            break;
        fwCert *cert = sorted.Get(level);
        if (!cert) {
            ANCHOR_TOPIC("%s: invalid certificate at level %d", fn, level);
            continue;
        }
        TrustType trust = TRUST_NONE;
        if (fwRootCA *ca = IsCertTrusted(cert, trust)) {
            ANCHOR_TOPIC("%s: Trust Found !!\n", fn);
            CanonizeChain(ca, sorted, out, level, trust);
            return ca;
        }
        if (level == sorted.Top()) {
            ANCHOR_TOPIC("%s: reached the chain's top level: %d", fn, level);
            // A self-issued top ends the search here, which keeps level below Count so no fetch
            // starts.
            if (self_issued_or_nameless(cert)) {
                ANCHOR_TOPIC("%s: self-signed cert or no Subject/Issuer", fn);
                break;
            }
            if (IsSignedByIntermediateCA(*cert, sorted))
                ANCHOR_TOPIC("%s: IntermediateCA Found: chain level: %d", fn, level);
        }
    }
    // Only a search that ran past every level, while still below the limit, starts fetches of the
    // missing issuers; their results serve a later call, so this call still returns null.
    if (level == sorted.Count() && level < kMaxTrustLevel)
        Get_Issuers_of_chain(sorted);
    ANCHOR_TOPIC("%s: Trust Not Found.\n", fn);
    return nullptr;
}

fwRootCA *fwKeyHolder::IsChainTrusted(const fwCerts &unsorted, fwCerts &out)
{
    // The handle must be set before the search, because fetch_issuers_of takes its reference from
    // GetReal and starts nothing without it.
    imp()->SetReal(this);
    return imp()->IsChainTrusted(unsorted, out);
}

int fwSWKeyHolder_imp::IsSignedByIntermediateCA(fwCert &cert, fwCerts &chain)
{
    static const char *const fn = "fwSWKeyHolder_imp::IsSignedByIntermediateCA";
    // With retrieval off, no cached issuer is used and 0 is returned.
    if (!retrieval_on(fn))
        return 0;
    if (!cert.Issuer()) {
        ANCHOR_TOPIC("%s: invalid certificate. returning", fn);
        return 0;
    }
    fwCert *inter = GetIntermediateCA(*cert.Issuer());
    if (!inter) {
        ANCHOR_TOPIC("%s: matching IntermediateCA not found.", fn);
        return 0;
    }
    fwPubKey *key = inter->PubKey();
    if (!key || cert.VerifySig(key) != 0) {
        ANCHOR_TOPIC("%s: signatures don't match", fn);
        return 0;
    }
    // The issuer is appended at the chain's end, so a caller that scans by level reaches it next.
    signed__add_shared(chain, inter);
    ANCHOR_TOPIC("%s: matching IntermediateCA Found !!", fn);
    return 1;
}
