// Decoding a CRL into its issuer, times, revoked-serial table and
// extensions, and the lookups on them.

#include "cert/asntext/asn_int.h"
#include "cert/crl/fwCRL.h"
#include "cert/crl/internal/crl_internal.h"
#include "cert/time/asn_time.h"

namespace {

// Serials of at most four content octets are keyed by their 32-bit value and longer ones by their
// content octets, so the INTEGER 7 and the int 7 of key_of(int) find the same entry; 4294967295
// needs five octets and gets a long key.
fwCRLSerial key_of(const fwAsnInt *serial)
{
    fwCRLSerial key;
    int value = 0;
    if (fwAsnInt_Get32(serial, value) == 0) {
        key.value = static_cast<uint32_t>(value);
        return key;
    }
    key.is_long = true;
    key.bytes = fwAsnInt_content(serial);
    return key;
}

fwCRLSerial key_of(int serial)
{
    fwCRLSerial key;
    key.value = static_cast<uint32_t>(serial);
    return key;
}

} // namespace

// Every short key sorts before every long one; long keys compare first by their number of octets,
// then byte by byte.
bool fwCRLSerial::operator<(const fwCRLSerial &other) const
{
    if (is_long != other.is_long)
        return !is_long;
    if (!is_long)
        return value < other.value;
    if (bytes.size() != other.bytes.size())
        return bytes.size() < other.bytes.size();
    return bytes < other.bytes;
}

fwCRL_imp::~fwCRL_imp()
{
    // Logs only while the debug gate is open; the table, held by unique_ptr, goes with the object.
    if (herror__gate())
        CRL_DEBUG("%s: Size: %d, hash_nelements: %d, ", "fwCRL_imp::~fwCRL_imp", size,
                  table ? static_cast<int>(table->size()) : 0);
    delete issuer;
}

fwCRL::fwCRL(const unsigned char *buffer, unsigned length) : fwSigned(new fwCRL_imp)
{
    // decode runs only when SetBuf accepted the buffer.
    if (SetBuf(buffer, length) == 0)
        decode();
}

fwCRL::fwCRL(int size) : fwCRL(new fwCRL_imp, size) {}

fwCRL::fwCRL(fwCRL_imp *imp, int size) : fwSigned(imp)
{
    // An empty table exists from the start, unlike a decoded CRL that lists no revocations; a
    // negative size is stored as 0.
    imp->table = std::make_unique<fwCRLTable>();
    imp->size = size > 0 ? size : 0;
}

int fwCRL::EraseEntry(const fwAsnInt *serial)
{
    fwCRLTable *table = imp()->table.get();
    // 1 when an entry was removed; 0 for a null serial, no table or an absent key.
    return serial && serial->get() && table && table->erase(key_of(serial)) > 0;
}

int fwCRL::AddEntry(const fwAsnInt *serial, long revoked)
{
    if (!serial || !serial->get())
        return -1;
    if (!imp()->table)
        imp()->table = std::make_unique<fwCRLTable>();
    // operator[] inserts a new slot or reuses the existing one, so adding an equal serial again
    // replaces the stored serial and date; 0 is returned either way.
    fwCRLRevoked &slot = (*imp()->table)[key_of(serial)];
    slot.serial = std::make_unique<fwAsnInt>(serial->get());
    slot.entry.revoked = revoked;
    return 0;
}

void fwCRL::decode()
{
    fwcrl__CertificateList value;
    // A failed decode returns with nothing read into the object.
    if (DecodeBuf(value) != 0)
        return;
    X509_CRL *crl = value.get();
    fwCRL_imp *self = imp();
    STACK_OF(X509_REVOKED) *revoked = X509_CRL_get_REVOKED(crl);
    int count = sk_X509_REVOKED_num(revoked);
    if (count <= 0) {
        CRL_DEBUG("%s: no revoked certificates", "fwCRL::fwCRL");
    } else {
        CRL_DEBUG("%s: - %d revoked", "fwCRL::fwCRL", count);
        // size records the encoded count; the table can hold fewer entries when serials repeat.
        self->size = count;
        self->table = std::make_unique<fwCRLTable>();
        // In encoded order, so that a later entry of an equal serial wins.
        for (int i = 0; i < count; ++i) {
            const X509_REVOKED *entry = sk_X509_REVOKED_value(revoked, i);
            fwAsnInt serial(X509_REVOKED_get0_serialNumber(entry));
            AddEntry(&serial, fwASN_Time2time(X509_REVOKED_get0_revocationDate(entry)));
        }
    }
    const unsigned char *der = nullptr;
    size_t len = 0;
    // The issuer is rebuilt from the name's DER; when that DER can't be had, issuer is not set.
    if (X509_NAME_get0_der(X509_CRL_get_issuer(crl), &der, &len))
        self->issuer = new fwDN(der, static_cast<int>(len));
    self->this_update = fwASN_Time2time(X509_CRL_get0_lastUpdate(crl));
    const ASN1_TIME *next = X509_CRL_get0_nextUpdate(crl);
    // -1 marks a CRL without nextUpdate.
    self->next_update = next ? fwASN_Time2time(next) : -1;

    // Parse hands back an extension object it could not handle, which is kept as an OID through
    // SetUnhandledExt.
    const ASN1_OBJECT *unhandled =
        self->extensions.Parse(X509_CRL_get0_extensions(crl), Get_CRLExtParserTable());
    if (unhandled) {
        fwAsnOid oid(unhandled);
        SetUnhandledExt(&oid);
    }
}

const fwCRLEntry *fwCRL::GetEntry(const fwAsnInt *serial) const
{
    const fwCRLTable *table = imp()->table.get();
    if (!serial || !serial->get() || !table)
        return nullptr;
    auto found = table->find(key_of(serial));
    return found == table->end() ? nullptr : &found->second.entry;
}

int fwCRL::revDate(const fwCert *cert, long *out) const
{
    const fwCRLEntry *entry = cert ? GetEntry(cert->SerialNum()) : nullptr;
    if (!entry)
        return -1;
    if (out)
        *out = entry->revoked;
    return 0;
}

int fwCRL::revDate(int serial, long *out) const
{
    const fwCRLTable *table = imp()->table.get();
    // With no table the iterator is default-built and never compared, since !table is tested
    // first.
    auto found = table ? table->find(key_of(serial)) : fwCRLTable::const_iterator();
    if (!table || found == table->end())
        return -1;
    if (out)
        *out = found->second.entry.revoked;
    return 0;
}

int fwCRL::IsEntryExist(const fwCert *cert) const
{
    return revDate(cert, nullptr) == 0;
}

int fwCRL::IsEntryExist(int serial) const
{
    return revDate(serial, nullptr) == 0;
}

namespace {

const fwIssuingDP *issuing_dp(const fwCRL &crl)
{
    // The extension is looked up by the issuing distribution point OID; dynamic_cast yields null
    // when the stored extension is of another type.
    ASN1_OBJECT *obj = OBJ_nid2obj(NID_issuing_distribution_point);
    fwAsnOid oid(obj);
    return dynamic_cast<const fwIssuingDP *>(crl.GetExt(&oid));
}

} // namespace

fwCRL_contents fwCRL::Type() const
{
    const fwIssuingDP *dp = issuing_dp(*this);
    // A CRL without that extension covers all certificates.
    return dp ? dp->Type() : fwCRL_ALL;
}

const fwGeneralNames *fwCRL::DistPoints() const
{
    const fwIssuingDP *dp = issuing_dp(*this);
    return dp ? dp->DP() : nullptr;
}

int fwCRL::DistPointMatches(fwCert &cert, int certificateIsCA) const
{
    // Checked in order: scope against the CA flag, an unknown scope, the issuer names, then the
    // distribution points; the first failing check returns 0.
    fwCRL_contents type = Type();
    if (type == fwCRL_CA_ONLY && !certificateIsCA) {
        CRL_DEBUG("fwCRL::DistPointMatches CRL is ARL but certificate not CA");
        return 0;
    }
    if (type == fwCRL_USERS_ONLY && certificateIsCA) {
        CRL_DEBUG("fwCRL::DistPointMatches CRL doesnot contains CAs");
        return 0;
    }
    if (type != fwCRL_ALL && type != fwCRL_CA_ONLY && type != fwCRL_USERS_ONLY) {
        CRL_DEBUG("Unknown CRL type %d", static_cast<int>(type));
        return 0;
    }
    if (!Issuer() || !cert.Issuer() || Issuer()->Equal(*cert.Issuer()) != 1) {
        CRL_DEBUG("fwCRL::DistPointMatches: names doesn't match");
        return 0;
    }
    const fwGeneralNames *ours = DistPoints();
    // A CRL that names no distribution points matches any certificate of its issuer.
    if (!ours || ours->Count() == 0)
        return 1;
    const fwGeneralNames *theirs = cert.DistPoints();
    // Otherwise the certificate must list points of its own and Match must report 1.
    return theirs && theirs->Count() > 0 && ours->Match(*theirs) == 1 ? 1 : 0;
}

void fwCRL::SetUsed(long now)
{
    // Relaxed: the counts order nothing else; each change is whole.
    imp()->used.fetch_add(1, std::memory_order_relaxed);
    imp()->last_used.store(now, std::memory_order_relaxed);
}

void fwCRL::UnSetUsed()
{
    imp()->used.store(0, std::memory_order_relaxed);
    imp()->last_used.store(0, std::memory_order_relaxed);
}

// The revocation lists' named release: releasing is its job, so it drops
// the reference by hand.
void fwFreeCRL(fwCRL *crl)
{
    fwFreeSigned(crl);
}
