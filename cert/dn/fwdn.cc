// fwDN and its implementation: construction, caches, comparisons, look-ups
// and removals.
#include <openssl/objects.h>

#include <cstring>
#include <utility>

#include "cert/asn1/internal/fwasn_field.h"
#include "cert/der/fwasn_codec.h"
#include "cert/dn/dn_compare.h"
#include "cert/dn/dn_parse.h"
#include "cert/dn/fwdn.h"
#include "cert/dn/internal/dn_internal.h"
#include "crypto/util/ossl_owner.h"

namespace {

// The most attribute assertions one RDN of a text may hold.
const int kMaxAssertions = 5;
// The largest DER a name may take.
const int kMaxDer = 4096;

// The OID and the value are owned by the parameters, so when the ATV cannot be made, both are
// freed on return.
OsslPtr<FWASN_ATV> new_atv(OsslPtr<ASN1_OBJECT> oid, OsslPtr<ASN1_TYPE> value)
{
    OsslPtr<FWASN_ATV> atv(reinterpret_cast<FWASN_ATV *>(ASN1_item_new(ASN1_ITEM_rptr(FWASN_ATV))));
    if (!atv)
        return nullptr;
    fwasn__set_field(atv->type, std::move(oid));
    fwasn__set_field(atv->value, std::move(value));
    return atv;
}

// Adds the assertions of one RDN of the text in front of the sequence.
bool add_rdn(FWASN_NAME *name, char **keywords, char **values, int count)
{
    OsslPtr<FWASN_RDN> made(sk_FWASN_ATV_new_null());
    // Putting each RDN at the front turns the text order (most specific first) into DER order
    // (root first). For example, "CN=a,O=x" gives [O, CN].
    if (!made || !sk_FWASN_RDN_unshift(name, made.get()))
        return false;
    // From here on, the RDN is freed with the name even when a later assertion fails.
    FWASN_RDN *rdn = made.release(); // the name holds it now
    for (int i = 0; i < count; ++i) {
        // An unknown keyword fails the whole RDN, and with it the whole parse.
        OsslPtr<ASN1_OBJECT> oid(fwdn__keyword_oid(keywords[i]));
        if (!oid)
            return false;
        OsslPtr<ASN1_TYPE> value(fwdn__value_from_text(oid.get(), values[i], strlen(values[i])));
        OsslPtr<FWASN_ATV> atv = value ? new_atv(std::move(oid), std::move(value)) : nullptr;
        if (!atv || !sk_FWASN_ATV_push(rdn, atv.get()))
            return false;
        atv.release(); // the RDN holds it now
    }
    return true;
}

bool rdn_has(const FWASN_RDN *rdn, const ASN1_OBJECT *oid)
{
    for (int j = 0; j < sk_FWASN_ATV_num(rdn); ++j)
        if (OBJ_cmp(sk_FWASN_ATV_value(rdn, j)->type, oid) == 0)
            return true;
    return false;
}

} // namespace

fwDN_imp::fwDN_imp() : name_(nullptr), has_str_(false), has_ascii_(false), has_der_(false) {}

fwDN_imp::fwDN_imp(const char *text) : fwDN_imp()
{
    parse(text);
}

fwDN_imp::fwDN_imp(const unsigned char *der, int len) : fwDN_imp()
{
    if (!der || len < 0)
        return;
    name_ = new fwASN_Name;
    if (fwASN_DecodeBuf(*name_, reinterpret_cast<const char *>(der), len) != 0) {
        delete name_;
        name_ = nullptr;
    }
}

fwDN_imp::fwDN_imp(const FWASN_NAME *name) : fwDN_imp()
{
    if (name)
        name_ = new fwASN_Name(name);
}

fwDN_imp::fwDN_imp(const fwDN_imp &other) : fwDN_imp()
{
    if (other.name_)
        name_ = new fwASN_Name(other.name_->get());
}

fwDN_imp::~fwDN_imp()
{
    delete name_;
}

void fwDN_imp::parse(const char *text)
{
    if (!text)
        return;
    // The copy includes the NUL, because hvdn_explode_prefix cuts the text into NUL-terminated
    // pieces in place.
    std::vector<char> copy(text, text + strlen(text) + 1);
    fwASN_Name *name = new fwASN_Name;
    char *rest = copy.data();
    bool ok = name->get() != nullptr;
    // Each pass splits off one RDN. A null rest on a syntax error stops the loop through ok. A
    // text with no RDNs skips the loop and yields a valid DN without RDNs.
    while (ok && *rest) {
        char *keywords[kMaxAssertions], *values[kMaxAssertions];
        int count = kMaxAssertions;
        char *next = hvdn_explode_prefix(rest, keywords, values, &count);
        ok = next && count > 0 && add_rdn(name->get(), keywords, values, count);
        rest = next;
    }
    // On failure, name_ stays null, which leaves the DN invalid.
    if (!ok) {
        delete name;
        return;
    }
    name_ = name;
}

// Only the changing calls forget, and a DN is not changed while another
// thread reads it.
void fwDN_imp::forget()
{
    // The strings are cleared without the lock, so that is safe only while no other thread reads
    // this DN.
    str_.clear();
    ascii_.clear();
    der_.clear();
    has_str_.store(false, std::memory_order_relaxed);
    has_ascii_.store(false, std::memory_order_relaxed);
    has_der_.store(false, std::memory_order_relaxed);
}

// Makes a form once: make() fills it and says whether it could. A form
// that could not be made is tried again on the next read, as before any
// thread shared the DN.
template <class Make> bool fwDN_imp::fill_once(std::atomic<bool> &held, Make make) const
{
    // This acquire pairs with the release store below, so a reader that sees the flag set also
    // sees the finished form. The check under the lock stops a second thread from making the form
    // again.
    if (held.load(std::memory_order_acquire))
        return true;
    std::lock_guard<std::mutex> lock(fill_);
    if (held.load(std::memory_order_relaxed))
        return true;
    // On failure the flag stays clear and nothing is cached, so the next call tries again.
    if (!make())
        return false;
    held.store(true, std::memory_order_release);
    return true;
}

int fwDN_imp::Set(const fwDN_imp &other)
{
    // Assigning to itself keeps the name and its cached forms.
    if (this == &other)
        return other.name_ ? 0 : -1;
    // The cached forms must go before the name changes, or the old text and DER would still be
    // returned.
    forget();
    delete name_;
    name_ = other.name_ ? new fwASN_Name(other.name_->get()) : nullptr;
    return name_ ? 0 : -1;
}

const char *fwDN_imp::GetStr() const
{
    bool made =
        fill_once(has_str_, [this] { return name_ && fwdn__name_text(name_->get(), str_, false) == 0; });
    return made ? str_.c_str() : nullptr;
}

const char *fwDN_imp::GetStr_ascii() const
{
    bool made =
        fill_once(has_ascii_, [this] { return name_ && fwdn__name_text(name_->get(), ascii_, true) == 0; });
    return made ? ascii_.c_str() : nullptr;
}

int fwDN_imp::DerEncode(const unsigned char **out, int *len) const
{
    bool made = fill_once(has_der_, [this] {
        hvBinBuf der;
        if (!name_ || fwASN_EncodeBuf(*name_, der, 1) != 0)
            return false;
        // For example, a 5000-byte encoding gives -1 on every call, since nothing is cached.
        if (der.Len() > static_cast<uint32_t>(kMaxDer)) {
            DN_DEBUG("fwDN_imp::DerEncode: the encoding of %u bytes exceeds %d", der.Len(), kMaxDer);
            return false;
        }
        der_.assign(der.Data(), der.Data() + der.Len());
        return true;
    });
    if (!made)
        return -1;
    if (out)
        *out = der_.data();
    if (len)
        *len = static_cast<int>(der_.size());
    return 0;
}

int fwDN_imp::Equal(const fwDN_imp &other) const
{
    // An invalid DN on either side compares as 0.
    return name_ && other.name_ ? fwASN_NameEqual(name_->get(), other.name_->get()) : 0;
}

int fwDN_imp::IsSub(const fwDN_imp &other) const
{
    return name_ && other.name_ ? fwASN_NameSub(name_->get(), other.name_->get()) : 0;
}

int fwDN_imp::IsContain(const fwAsnOid *oid) const
{
    if (!oid || !oid->get())
        return -1;
    // This scans from the root side. An invalid DN has a Count of 0 and so gives -1.
    for (int i = 0; i < Count(); ++i)
        if (rdn_has(name_->Rdn(i), oid->get()))
            return 0;
    return -1;
}

int fwDN_imp::GetRDN(const fwAsnOid &oid, char *buf, int len) const
{
    if (!oid.get() || OBJ_length(oid.get()) == 0 || len <= 0 || !buf)
        return -1;
    // This walks from the most specific RDN back to the root, so the first match is the most
    // specific one.
    for (int i = Count() - 1; i >= 0; --i) {
        const FWASN_RDN *rdn = name_->Rdn(i);
        for (int j = 0; j < sk_FWASN_ATV_num(rdn); ++j) {
            const FWASN_ATV *atv = sk_FWASN_ATV_value(rdn, j);
            if (OBJ_cmp(atv->type, oid.get()) != 0)
                continue;
            std::string text;
            // buf must also hold the NUL: a 4-character value needs len 5. A matching value
            // without a text form ends the search with -1 instead of trying later matches.
            if (fwdn__value_text(atv->value, text, false) != 0 || text.size() >= static_cast<size_t>(len))
                return -1;
            memcpy(buf, text.c_str(), text.size() + 1);
            return 0;
        }
    }
    return -1;
}

int fwDN_imp::RemoveOid(const fwAsnOid *oid)
{
    if (!oid || !oid->get())
        return 0;
    for (int i = 0; i < Count(); ++i) {
        // The whole RDN is removed, including any other attributes of a multi-valued RDN.
        if (rdn_has(name_->Rdn(i), oid->get())) {
            OsslPtr<FWASN_RDN> removed(sk_FWASN_RDN_delete(name_->get(), i));
            forget();
            return 1;
        }
    }
    return 0;
}

int fwDN_imp::RemoveCN()
{
    // The last RDN is the most specific one, since DER order puts the root first. An empty or
    // invalid DN gives -1 here and removes nothing.
    int last = Count() - 1;
    if (last < 0 || !rdn_has(name_->Rdn(last), OBJ_nid2obj(NID_commonName)))
        return 0;
    OsslPtr<FWASN_RDN> removed(sk_FWASN_RDN_delete(name_->get(), last));
    forget();
    return 1;
}

int fwDN_imp::RemoveSubDN(const fwDN_imp &sub, fwDN_imp &result, int &all_found) const
{
    if (Count() == 0)
        return 0;
    all_found = 0;
    // result starts as a full copy of this name, with its cached forms dropped.
    result.Set(*this);
    int found = 0;
    for (int i = 0; i < sub.Count(); ++i) {
        // Each RDN of sub removes at most one equal RDN of result, the first one from the root.
        // For example, this [C=US, O=x, CN=a] and sub [C=US, O=y] give [O=x, CN=a], with found 1
        // and all_found 0.
        for (int j = 0; j < result.Count(); ++j) {
            if (fwAsn_RdnEqual(sub.name_->Rdn(i), result.name_->Rdn(j))) {
                OsslPtr<FWASN_RDN> removed(sk_FWASN_RDN_delete(result.name_->get(), j));
                ++found;
                break;
            }
        }
    }
    // The deletions change result's name directly, so its cached forms must be dropped again.
    result.forget();
    all_found = found == sub.Count() ? 1 : 0;
    return 1;
}

// imp_ is always allocated, so the inline members use it without checking.
fwDN::fwDN() : imp_(new fwDN_imp) {}

fwDN::fwDN(const char *text) : imp_(new fwDN_imp(text)) {}

fwDN::fwDN(const unsigned char *der, int len) : imp_(new fwDN_imp(der, len)) {}

fwDN::fwDN(const fwASN_Name *name) : imp_(new fwDN_imp(name ? name->get() : nullptr)) {}

fwDN::fwDN(const FWASN_NAME *name) : imp_(new fwDN_imp(name)) {}

fwDN::fwDN(const fwDN &other) : imp_(new fwDN_imp(*other.imp_)) {}

fwDN &fwDN::operator=(const fwDN &other)
{
    // The result of Set is dropped; an invalid other leaves this DN invalid.
    imp_->Set(*other.imp_);
    return *this;
}

fwDN::~fwDN()
{
    delete imp_;
}

int fwDN::Set(const fwDN &other)
{
    return imp_->Set(*other.imp_);
}

int fwDN::GetCN(char *buf, int len) const
{
    fwAsnOid oid(OBJ_nid2obj(NID_commonName));
    return GetRDN(oid, buf, len);
}

int fwDN::GetO(char *buf, int len) const
{
    fwAsnOid oid(OBJ_nid2obj(NID_organizationName));
    return GetRDN(oid, buf, len);
}

int fwDN::GetOU(char *buf, int len) const
{
    fwAsnOid oid(OBJ_nid2obj(NID_organizationalUnitName));
    return GetRDN(oid, buf, len);
}

// This returns a separate copy of the Name, owned by the caller, or null for a null or invalid DN
// or when the copy fails.
OsslPtr<FWASN_NAME> fwdn__name_copy(const fwDN *dn)
{
    if (!dn || !dn->GetName() || !dn->GetName()->get())
        return nullptr;
    return OsslPtr<FWASN_NAME>(
        reinterpret_cast<FWASN_NAME *>(ASN1_item_dup(ASN1_ITEM_rptr(FWASN_NAME), dn->GetName()->get())));
}
