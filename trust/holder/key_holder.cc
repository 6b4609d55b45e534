/*
 * Implements the holder lookups that work only through the kind's iterators, so every holder kind
 * shares them. Each walks RootCAs or CertKeys and returns the first matching entry, borrowed from
 * the holder's list. Also here: the default-key choice, merging holders, the presence checks, the
 * short debug dump and the C entry point. Every iterator comes new from the kind and is deleted
 * here when its walk ends.
 */
#include <cstring>
#include <memory>
#include <vector>

#include "trust/holder/fwKeyHolder.h"
#include "trust/holder/internal/holder_internal.h"

// The first entry of an iterator for which match holds; borrowed.
template <class Iter, class Match> static auto first_of(Iter *iter, Match match) -> decltype(iter->Curr())
{
    // Owned here, so the iterator is deleted on every return, the early match included; the
    // returned entry stays held by the holder's list.
    std::unique_ptr<Iter> owned(iter);
    for (; owned->Curr(); owned->Next())
        if (match(owned->Curr()))
            return owned->Curr();
    return nullptr;
}

static bool same_name(const fwPKNamedObj *obj, const char *name)
{
    const char *own = obj->Name();
    // Compared against Name, which falls back to the DN's text when the stored name is empty, so
    // that text can match too.
    return name ? own && strcmp(own, name) == 0 : own == nullptr;
}

static bool same_dn(const fwDN *own, const fwDN *dn)
{
    // Only an Equal result of exactly 1 counts as a match. A null dn matches only an entry without
    // DN.
    return dn ? own && own->Equal(*dn) == 1 : own == nullptr;
}

fwRootCA *fwKeyHolder_imp::CAByName(const char *name)
{
    return first_of(RootCAs(), [name](fwRootCA *ca) { return same_name(ca, name); });
}

fwRootCA *fwKeyHolder_imp::CAByDN(const fwDN *dn)
{
    return first_of(RootCAs(), [dn](fwRootCA *ca) { return same_dn(ca->DN(), dn); });
}

fwRootCA *fwKeyHolder_imp::CAByID(const unsigned char *id, int len)
{
    return first_of(RootCAs(),
                    [id, len](fwRootCA *ca) { return fwPKNamedObj__id_matches(ca, id, len) == 1; });
}

fwCertifiedKey *fwKeyHolder_imp::CertKeyByName(const char *name)
{
    return first_of(CertKeys(), [name](fwCertifiedKey *key) { return same_name(key, name); });
}

fwCertifiedKey *fwKeyHolder_imp::CertKeyByDN(const fwDN *dn)
{
    return first_of(CertKeys(), [dn](fwCertifiedKey *key) { return same_dn(key->DN(), dn); });
}

fwCertifiedKey *fwKeyHolder_imp::CertKeyByID(const unsigned char *id, int len)
{
    return first_of(CertKeys(),
                    [id, len](fwCertifiedKey *key) { return fwPKNamedObj__id_matches(key, id, len) == 1; });
}

fwCertifiedKey *fwKeyHolder_imp::CertKeyByCADN(const fwDN *dn)
{
    // A key without root CA never matches, even for a null dn.
    return first_of(CertKeys(),
                    [dn](fwCertifiedKey *key) { return key->RootCA() && same_dn(key->RootCA()->DN(), dn); });
}

fwCertifiedKey *fwKeyHolder_imp::CertKeyBySubCA(const fwDN &dn)
{
    return first_of(CertKeys(),
                    [&dn](fwCertifiedKey *key) { return key->Chain().GetBySubjectDN(dn) != nullptr; });
}

fwCertifiedKey *fwKeyHolder_imp::CertKeyByDefault()
{
    fwCertifiedKey *last_other = nullptr;
    fwCertifiedKey *last_type3 = nullptr;
    std::unique_ptr<fwCertKey_iterator> iter(CertKeys());
    for (; iter->Curr(); iter->Next()) {
        fwCertifiedKey *key = iter->Curr();
        // Skipped keys leave both candidates untouched, so a holder whose keys all lack a root CA
        // returns null.
        if (!key->RootCA())
            continue;
        FwCaType type = key->RootCA()->CaType();
        // Type 1 or 2 wins at once; keys after it are never looked at.
        if (type == 1 || type == 2)
            return key;
        if (type == 3)
            last_type3 = key;
        else
            last_other = key;
    }
    // Example: types 3, 5, 4, 3 in list order leave last_other at the third key and last_type3 at
    // the fourth, so the third is returned; types 3, 3 give the second.
    return last_other ? last_other : last_type3;
}

fwKeyHolder_imp &fwKeyHolder_imp::operator+=(fwKeyHolder_imp &other)
{
    // Collected first: adding a holder to itself must not walk the entries
    // it is adding. Borrowed: other holds them while they are added, and
    // each add takes a reference of its own.
    std::vector<fwRootCA *> cas;
    std::vector<fwCertifiedKey *> keys;
    {
        std::unique_ptr<fwRootCA_iterator> iter(other.RootCAs());
        for (; iter->Curr(); iter->Next())
            cas.push_back(iter->Curr());
    }
    {
        std::unique_ptr<fwCertKey_iterator> iter(other.CertKeys());
        for (; iter->Curr(); iter->Next())
            keys.push_back(iter->Curr());
    }
    // CAs are added before keys, each through this holder's own AddCA and AddCertKey, so where
    // they land depends on this holder's kind.
    for (fwRootCA *ca : cas)
        AddCA(ca);
    for (fwCertifiedKey *key : keys)
        AddCertKey(key);
    return *this;
}

int fwKeyHolder_imp::HasKeys()
{
    std::unique_ptr<fwCertKey_iterator> iter(CertKeys());
    // Empty slots only stand at the end of the list, so a null first entry means the holder has no
    // keys.
    return iter->Curr() ? 1 : 0;
}

int fwKeyHolder_imp::HasRootCAs()
{
    // CAs marked FW_PURPOSE_NOT_ROOT do not count, so a holder with only such CAs reports 0
    // although RootCAs yields them.
    return first_of(RootCAs(), [](fwRootCA *ca) { return !(ca->Purpose() & FW_PURPOSE_NOT_ROOT); }) ? 1 : 0;
}

static void short_subject(const fwCert *cert)
{
    // A missing certificate, subject or subject text prints <error> instead.
    const fwDN *subject = cert ? cert->Subject() : nullptr;
    const char *text = subject ? subject->GetStr() : nullptr;
    if (text)
        HOLDER_DEBUG("\t\t\t%s", text);
    else
        HOLDER_DEBUG("\t\t\t<error>");
}

void fwKeyHolder_imp::Herror_Short()
{
    if (!herror__gate())
        return;
    HOLDER_DEBUG("fwKeyHolder:");
    int n = 0;
    std::unique_ptr<fwRootCA_iterator> cas(RootCAs());
    for (; cas->Curr(); cas->Next()) {
        fwRootCA *ca = cas->Curr();
        // The heading is printed only before the first entry; n numbers entries from 1, and n left
        // at 0 prints the "No root CAs" line.
        if (++n == 1)
            HOLDER_DEBUG("\tRoot CAs");
        if (ca->Name())
            HOLDER_DEBUG("\t\t%2d: %s", n, ca->Name());
        else
            HOLDER_DEBUG("\t\t%2d: ---", n);
        short_subject(ca->Cert());
    }
    if (n == 0)
        HOLDER_DEBUG("\tNo root CAs");
    n = 0;
    std::unique_ptr<fwCertKey_iterator> keys(CertKeys());
    for (; keys->Curr(); keys->Next()) {
        fwCertifiedKey *key = keys->Curr();
        if (++n == 1)
            HOLDER_DEBUG("\tCertified keys");
        if (key->Name())
            HOLDER_DEBUG("\t\t%2d: %s", n, key->Name());
        else
            HOLDER_DEBUG("\t\t%2d: ---", n);
        if (key->Key() && (key->Key()->Flags() & FW_PK_FLAG_PRIVATE))
            HOLDER_DEBUG("\t\t\tHas Private");
        // Every slot up to Size is checked and empty ones are skipped.
        for (int i = 0; i < key->Chain().Size(); ++i)
            if (key->Chain().Get(i))
                short_subject(key->Chain().Get(i));
        if (key->RootCA())
            HOLDER_DEBUG("\t\t\tRoot: %s", key->RootCA()->Name() ? key->RootCA()->Name() : "<err>");
        else
            HOLDER_DEBUG("\t\t\tNo Root");
    }
    if (n == 0)
        HOLDER_DEBUG("\tNo Certified keys");
}

fwKeyHolder &fwKeyHolder::operator+=(fwKeyHolder &other)
{
    *imp() += *other.imp();
    return *this;
}

fwCertifiedKey *fwKeyHolder_CertKeyByName(fwKeyHolder *holder, const char *name)
{
    return holder && name ? holder->CertKeyByName(name) : nullptr;
}
