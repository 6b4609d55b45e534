/*
 * Orders certificates into a chain by following issuer links. fwCerts_Sort picks as end entity the
 * first certificate that no other one names as its issuer. fwCerts_SortWithFirst then repeatedly
 * moves the current certificate to the output and looks up its issuer among those still left, by
 * authority key identifier first and then by name. Every lookup skips null slots, and the printer
 * writes the result to the debug log.
 */
#include <cstdlib>

#include <openssl/asn1.h>

#include "trust/anchor/chain_order.h"
#include "trust/anchor/internal/anchor_internal.h"

// A certificate that names cert's subject as its issuer is cert's subordinate; finding none makes
// cert a candidate end entity.
int fwCerts_FindSubordinate(const fwCerts &list, const fwCert *cert)
{
    if (!cert)
        return -1;
    for (int i = 0; i < list.Size(); ++i) {
        fwCert *other = list.Get(i);
        if (other && anchor__names_equal(other->Issuer(), cert->Subject()))
            return i;
    }
    return -1;
}

// True when any directory name among names equals cert's issuer name; names without a DN are
// skipped.
static bool issued_by_name(const fwCert &cert, const fwGeneralNames &names)
{
    for (int i = 0; i < names.Count(); ++i) {
        const fwDN *dn = names.Get(i)->GetDN();
        if (dn && anchor__names_equal(cert.Issuer(), dn))
            return true;
    }
    return false;
}

int fwCerts_FindCertWithSubjectKId(const fwCerts &list, const fwExtKeyID &akid)
{
    const hvBinBuf *kid = akid.KIdBuf();
    bool by_kid = kid && kid->Len() > 0;
    const fwGeneralNames *names = akid.KIdGNs();
    const fwAsnInt *serial = akid.KIdSN();
    // A key identifier takes precedence; without one, both issuer names and a serial number are
    // needed, or nothing can match.
    if (!by_kid && !(names && names->Count() > 0 && serial))
        return -1;
    for (int i = 0; i < list.Size(); ++i) {
        fwCert *cert = list.Get(i);
        if (!cert || !cert->OK())
            continue;
        // With a key identifier only the subject key identifier counts, compared byte for byte;
        // otherwise the issuer name and the serial number must both match.
        if (by_kid) {
            const fwExtKeyID *skid = cert->SubjectKeyId();
            if (skid && skid->KIdBuf() && *skid->KIdBuf() == *kid)
                return i;
        } else if (issued_by_name(*cert, *names) && cert->SerialNum() &&
                   ASN1_INTEGER_cmp(cert->SerialNum()->get(), serial->get()) == 0) {
            return i;
        }
    }
    return -1;
}

int fwCerts_FindIssuer(const fwCerts &list, const fwCert &cert)
{
    static const char *const fn = "fwCerts_FindIssuer";
    // Read once: a later change of the environment does not count.
    static const bool use_authkid = getenv("DONT_USE_AUTHKID") == nullptr;
    const fwExtKeyID *akid = cert.AuthorityKeyId();
    if (akid && use_authkid) {
        ANCHOR_DEBUG("%s: Trying to match by Authority Key Identifier", fn);
        int found = fwCerts_FindCertWithSubjectKId(list, *akid);
        if (found >= 0)
            return found;
        // A failed identifier match falls back to names rather than ending the search.
        ANCHOR_DEBUG("%s: Could not find a matching issuer. Trying to match DNs", fn);
    }
    // The first certificate whose subject is cert's issuer wins, so with duplicate subjects the
    // lower index is taken.
    for (int i = 0; i < list.Size(); ++i) {
        fwCert *other = list.Get(i);
        if (other && anchor__names_equal(other->Subject(), cert.Issuer()))
            return i;
    }
    return -1;
}

int fwCerts_SortWithFirst(const fwCerts *in, int first, fwCerts *out)
{
    if (!in || !out || !in->Get(first))
        return -1;
    out->ClearAll();
    // Working on a copy lets the walk remove used certificates without changing in.
    fwCerts rest(*in);
    // The copy is compacted: find the end entity in it again.
    fwCert *current = in->Get(first);
    int at = -1;
    for (int i = 0; i < rest.Size() && at < 0; ++i)
        if (rest.Get(i) == current)
            at = i;
    // Every step takes one certificate out of the copy, so the walk ends.
    while (at >= 0) {
        current = rest.Get(at);
        signed__add_shared(*out, current);
        rest.Del(at);
        // Only the remaining certificates are searched, so a self-signed root, already removed, is
        // not found again and the walk stops there. Example: EE, CA1 and Root give EE at 0, CA1 at
        // 1 and Root at 2.
        at = fwCerts_FindIssuer(rest, *current);
    }
    return 0;
}

int fwCerts_Sort(const fwCerts *in, fwCerts *out)
{
    if (!in || !out || in->Count() == 0)
        return -1;
    int first = -1;
    for (int i = 0; i < in->Size() && first < 0; ++i) {
        fwCert *cert = in->Get(i);
        // A lone certificate is taken even when self-signed; otherwise a self-signed one matches
        // itself as its own subordinate and is never taken.
        if (cert && (in->Count() == 1 || fwCerts_FindSubordinate(*in, cert) < 0))
            first = i;
    }
    // Every certificate is some certificate's issuer, so there is no end entity to start from.
    if (first < 0) {
        ANCHOR_DEBUG("fwCerts_Sort: Circualr? ");
        return -1;
    }
    return fwCerts_SortWithFirst(in, first, out);
}

void fwCert_PrintChain(const char *title, const char *name, const char *topic, const fwCerts *chain,
                       uint32_t level)
{
    // Nothing is written unless the debug gate is open.
    if (!chain || !tderror__gate())
        return;
    const char *topics = topic ? topic : "VALIDATE";
    TD_TOPIC_LINE(topics, level, 0, " ");
    TD_TOPIC_LINE(topics, level, 0, "%s: printing %s:", title ? title : "", name ? name : "");
    if (chain->Count() == 0) {
        TD_TOPIC_LINE(topics, level, 0, "Empty Chain.");
    } else {
        TD_TOPIC_LINE(topics, level, 0, "Chain Top:");
        TD_TOPIC_LINE(topics, level, 0, "-----------");
        // Printed from the top index down, with a connector line between neighbours; names are cut
        // at 59 characters.
        for (int i = chain->Top(); i >= 0; --i) {
            fwCert *cert = chain->Get(i);
            if (!cert || !cert->Subject()) {
                TD_TOPIC_LINE(topics, level, 0, "%s: DN of cert %d: null", title ? title : "", i);
            } else {
                const char *issuer = cert->Issuer() ? cert->Issuer()->GetStr() : nullptr;
                const char *subject = cert->Subject()->GetStr();
                TD_TOPIC_LINE(topics, level, 0, "Issuer %d: %.59s", i, issuer ? issuer : "");
                TD_TOPIC_LINE(topics, level, 0, "Subjct %d: %.59s", i, subject ? subject : "");
            }
            if (i > 0)
                TD_TOPIC_LINE(topics, level, 0, "    |");
        }
    }
    TD_TOPIC_LINE(topics, level, 0, " ");
}
