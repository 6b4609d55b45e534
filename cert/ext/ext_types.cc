// The typed extensions: their fields, accessors and printouts.
#include <cstring>
#include <utility>
#include <vector>

#include "cert/asn1/fwasn_oids.h"
#include "cert/asntext/asn_int.h"
#include "cert/ext/fwExtTypes.h"
#include "cert/ext/internal/ext_internal.h"
#include "crypto/md/hv_md.h"
#include "crypto/util/ossl_owner.h"

// The composers' named checks compare with these exact strings, so an fwExtGN built with one of
// them is composed only under the matching row.
const char kExtNameSubjectAltNames[] = "Subject Alternate names";
const char kExtNameCRLDistPoints[] = "CRL distribution Points";

// Every implementation prints to a file and to the debug log from its text
// printout.
#define FWEXT_PRINTERS                                                                                       \
    void Herror() const override                                                                             \
    {                                                                                                        \
        fwext__herror(*this);                                                                                \
    }                                                                                                        \
    void Fprint(FILE *file, int indent) const override                                                       \
    {                                                                                                        \
        fwext__fprint(*this, file, indent);                                                                  \
    }

// ---- basic constraint

class fwBasicConstraint_imp : public fwExtension_imp {
public:
    // A path_len below zero means no limit; it is then left out of both the printout and the
    // encoding.
    fwBasicConstraint_imp(int ca, int path) : is_ca(ca), path_len(path) {}
    const char *ExtName() const override { return "Basic Constraint"; }
    FWEXT_PRINTERS
    void Sprint(FwStream *stream, int indent) const override
    {
        // Example at indent 1 with is_ca 1 and path_len 2: "\tis CA" and "\t2 levels". With
        // path_len -1, only the first line appears.
        if (!stream)
            return;
        std::string q = fwext__prefix(indent);
        stream->Puts((q + (is_ca ? "is" : "not") + " CA\n").c_str());
        if (path_len >= 0)
            stream->Puts((q + std::to_string(path_len) + " levels\n").c_str());
    }

    int is_ca;
    int path_len;
};

// The wrapper holds imp_; imp() casts it statically, which relies on each constructor here
// creating the matching implementation.
fwBasicConstraint::fwBasicConstraint(int isCA, int pathLen)
    : fwExtension(new fwBasicConstraint_imp(isCA, pathLen))
{}
// A fresh implementation is built from the values, so the two objects share nothing.
fwBasicConstraint::fwBasicConstraint(const fwBasicConstraint &other)
    : fwExtension(new fwBasicConstraint_imp(other.IsCA(), other.PathLen()))
{}
fwBasicConstraint_imp *fwBasicConstraint::imp() const
{
    return static_cast<fwBasicConstraint_imp *>(imp_);
}
int fwBasicConstraint::IsCA() const
{
    return imp()->is_ca;
}
int fwBasicConstraint::PathLen() const
{
    return imp()->path_len;
}

// ---- key usage

namespace {

// Indexed by bit number; Sprint, KeyusageStr and bits_of all stop at nine entries.
const char *const kKeyUsageNames[] = {"digitalSignature", "nonRepudiation", "keyEncipherment",
                                      "dataEncipherment", "keyAgreement",   "keyCertSign",
                                      "cRLSign",          "encipherOnly",   "decipherOnly"};

// A bit string of exactly nbits bits with the listed bits set; the unused
// bits of the last octet are marked so that the length survives encoding.
ASN1_BIT_STRING *bits_of(int count, const fwKeyUsageType *bits)
{
    int nbits = 0;
    // First pass: the highest valid bit sets the length; entries outside 0..8 are ignored.
    for (int i = 0; bits && i < count; ++i)
        if (bits[i] >= 0 && bits[i] < 9 && bits[i] + 1 > nbits)
            nbits = bits[i] + 1;
    // Example: bits {0, 5} give nbits 6 and one octet 0x80 | 0x04 = 0x84 with 2 unused bits; bits
    // {8} give two octets, with 0x80 in the second and 7 unused bits. No valid bit gives an empty
    // string.
    std::vector<unsigned char> octets(static_cast<size_t>((nbits + 7) / 8), 0);
    for (int i = 0; bits && i < count; ++i)
        if (bits[i] >= 0 && bits[i] < 9)
            octets[static_cast<size_t>(bits[i] / 8)] |= static_cast<unsigned char>(0x80 >> (bits[i] % 8));
    OsslPtr<ASN1_BIT_STRING> s(ASN1_BIT_STRING_new());
    if (!s || !ASN1_BIT_STRING_set(s.get(), octets.data(), static_cast<int>(octets.size())))
        return nullptr;
    // The low three flag bits hold the unused-bit count, so the old count is cleared before the
    // new one is set; (8 - nbits % 8) % 8 gives 0 when nbits is a multiple of 8.
    s->flags &= ~(ASN1_STRING_FLAG_BITS_LEFT | 0x07);
    s->flags |= ASN1_STRING_FLAG_BITS_LEFT | ((8 - nbits % 8) % 8);
    return s.release();
}

} // namespace

class fwKeyUsage_imp : public fwExtension_imp {
public:
    // Takes ownership of owned, which is null after an allocation failure; then no bits print and
    // the composer yields nothing.
    explicit fwKeyUsage_imp(ASN1_BIT_STRING *owned) : bits(owned) {}
    const char *ExtName() const override { return "Key Usage"; }
    FWEXT_PRINTERS
    void Sprint(FwStream *stream, int indent) const override
    {
        if (!stream)
            return;
        std::string q = fwext__prefix(indent);
        // One line per set bit, in bit order.
        for (int bit = 0; bit < 9; ++bit)
            if (bits && ASN1_BIT_STRING_get_bit(bits.get(), bit))
                stream->Puts((q + kKeyUsageNames[bit] + "\n").c_str());
    }

    OsslPtr<ASN1_BIT_STRING> bits;
};

fwKeyUsage::fwKeyUsage(int count, const fwKeyUsageType *bits)
    : fwExtension(new fwKeyUsage_imp(bits_of(count, bits)))
{}
// The bit string is duplicated; the caller keeps its own.
fwKeyUsage::fwKeyUsage(const ASN1_BIT_STRING *bits)
    : fwExtension(new fwKeyUsage_imp(bits ? ASN1_STRING_dup(bits) : nullptr))
{}
fwKeyUsage::fwKeyUsage(const fwKeyUsage &other) : fwKeyUsage(other.KeyUsageBits()) {}
fwKeyUsage_imp *fwKeyUsage::imp() const
{
    return static_cast<fwKeyUsage_imp *>(imp_);
}
const ASN1_BIT_STRING *fwKeyUsage::KeyUsageBits() const
{
    return imp()->bits.get();
}
int fwKeyUsage::HasUsage(int bit) const
{
    // Null bits or a negative bit give 0, as does a bit past the end of the string.
    return imp()->bits && bit >= 0 ? ASN1_BIT_STRING_get_bit(imp()->bits.get(), bit) : 0;
}
const char *fwKeyUsage::KeyusageStr(int bit)
{
    return bit >= 0 && bit < 9 ? kKeyUsageNames[bit] : "";
}

// ---- extended key usage

namespace {

// Index 0 is a placeholder and indices 1 to 9 match purpose_oid; Sprint prints entries 1 to 9
// only.
const char *const kPurposeNames[] = {"bad value",
                                     "serverAuth",
                                     "clientAuth",
                                     "codeSigning",
                                     "emailProtection",
                                     "ipsecEndSystem",
                                     "ipsecTunnel",
                                     "ipsecUser",
                                     "timeStamping",
                                     "SmartCard Logon",
                                     ""};

// The OID of purposes 1 to 9, else null.
const ASN1_OBJECT *purpose_oid(int purpose)
{
    static const int nids[] = {NID_undef,       NID_server_auth,   NID_client_auth,
                               NID_code_sign,   NID_email_protect, NID_ipsecEndSystem,
                               NID_ipsecTunnel, NID_ipsecUser,     NID_time_stamp};
    // nids holds entries 1 to 8; the NID_undef at index 0 is never read because the range starts
    // at 1.
    if (purpose >= 1 && purpose <= 8)
        return OBJ_nid2obj(nids[purpose]);
    if (purpose == fwEKU_SMART_CARD_LOGON)
        return id_ms_smart_card_logon().get();
    return nullptr;
}

} // namespace

class fwExtKeyUsage_imp : public fwExtension_imp {
public:
    explicit fwExtKeyUsage_imp(const EXTENDED_KEY_USAGE *v) : value(v) {}
    const char *ExtName() const override { return "Extended Key Usage"; }
    FWEXT_PRINTERS
    void Sprint(FwStream *stream, int indent) const override
    {
        if (!stream)
            return;
        // Tabs are capped at 79. Purposes print in the fixed order 1 to 9, not in the list's
        // order, and OIDs outside them print nothing.
        std::string q = fwext__prefix(indent, 79);
        for (int p = 1; p <= 9; ++p)
            if (has(p))
                stream->Puts((q + kPurposeNames[p] + "\n").c_str());
    }
    int has(int purpose) const
    {
        const ASN1_OBJECT *oid = purpose_oid(purpose);
        // A linear scan with OBJ_cmp; an unsupported purpose has no OID and so gives 0.
        for (int i = 0; oid && value.get() && i < sk_ASN1_OBJECT_num(value.get()); ++i)
            if (OBJ_cmp(sk_ASN1_OBJECT_value(value.get(), i), oid) == 0)
                return 1;
        return 0;
    }

    fwext__ExtKeyUsage value;
};

fwExtKeyUsage::fwExtKeyUsage(int count, const fwExtKeyUsageType *purposes)
    : fwExtension(new fwExtKeyUsage_imp(nullptr))
{
    // Each supported purpose's OID is duplicated onto a new stack; unsupported ones are skipped
    // with a debug line, failed copies or pushes are dropped silently, and duplicates are kept.
    EXTENDED_KEY_USAGE *list = sk_ASN1_OBJECT_new_null();
    for (int i = 0; list && purposes && i < count; ++i) {
        const ASN1_OBJECT *oid = purpose_oid(purposes[i]);
        if (!oid) {
            EXT_DEBUG("%s: Unsupported type of extended key usage. type = %d.",
                      "fwExtKeyUsage_imp::fwExtKeyUsage_imp", static_cast<int>(purposes[i]));
            continue;
        }
        OsslPtr<ASN1_OBJECT> copy(OBJ_dup(oid));
        if (copy && sk_ASN1_OBJECT_push(list, copy.get()))
            copy.release(); // the list holds it now
    }
    // The built stack goes into the implementation's value; it is null when the stack could not be
    // allocated.
    imp()->value.Replace(list);
}
fwExtKeyUsage::fwExtKeyUsage(const EXTENDED_KEY_USAGE *value) : fwExtension(new fwExtKeyUsage_imp(value)) {}
fwExtKeyUsage::fwExtKeyUsage(const fwExtKeyUsage &other) : fwExtKeyUsage(other.ExtKeyUsage_2_ASN()) {}
fwExtKeyUsage_imp *fwExtKeyUsage::imp() const
{
    return static_cast<fwExtKeyUsage_imp *>(imp_);
}
int fwExtKeyUsage::HasUsage(int purpose) const
{
    return imp()->has(purpose);
}
const char *fwExtKeyUsage::ExtKeyusageStr(int purpose)
{
    return purpose >= 0 && purpose <= fwEKU_LAST ? kPurposeNames[purpose] : "";
}
const EXTENDED_KEY_USAGE *fwExtKeyUsage::ExtKeyUsage_2_ASN() const
{
    return imp()->value.get();
}
void fwExtKeyUsage::Herror(const char *title) const
{
    // The title line is gated here; the printout that follows is gated by fwext__herror.
    if (title && herror__gate())
        EXT_DEBUG("%s:", title);
    imp_->Herror();
}

// ---- general names

class fwExtGN_imp : public fwExtension_imp {
public:
    // The name pointer is kept as given, not copied, so it has to outlive the object; the parsers
    // pass the file-scope constants.
    explicit fwExtGN_imp(const char *n) : name(n) {}
    const char *ExtName() const override { return name; }
    void Herror() const override { names.Herror(nullptr); }
    void Fprint(FILE *file, int indent) const override { names.Fprint(file, nullptr, indent); }
    void Sprint(FwStream *stream, int indent) const override { names.Sprint(stream, nullptr, indent); }

    const char *name;
    fwGeneralNames names;
};

fwExtGN::fwExtGN(const char *name, const fwGeneralNames *names) : fwExtension(new fwExtGN_imp(name))
{
    for (int i = 0; names && i < names->Count(); ++i)
        imp()->names.Add(names->Get(i));
}
fwExtGN::fwExtGN(const char *name, const GENERAL_NAMES *names) : fwExtension(new fwExtGN_imp(name))
{
    imp()->names.Set(names);
}
fwExtGN_imp *fwExtGN::imp() const
{
    return static_cast<fwExtGN_imp *>(imp_);
}
const fwGeneralNames *fwExtGN::Names() const
{
    return &imp()->names;
}
void fwExtGN::Add(const fwGeneralName *name)
{
    imp()->names.Add(name);
}
// Appends to out rather than replacing it, so the composers pass a new stack. Names of the six
// listed types are converted; others are logged and skipped, and a failed conversion or push drops
// that name silently.
void fwExtGN::AsnNames(GENERAL_NAMES *out) const
{
    const fwGeneralNames &names = imp()->names;
    for (int i = 0; out && i < names.Count(); ++i) {
        const fwGeneralName *name = names.Get(i);
        switch (name->GetType()) {
        case fwGN_EMAIL:
        case fwGN_DNS:
        case fwGN_URI:
        case fwGN_DN:
        case fwGN_IP:
        case fwGN_IP6: {
            OsslPtr<GENERAL_NAME> gn(fwGeneralName_ToAsn(*name));
            // On a failed push, gn still owns the name and frees it.
            if (gn && sk_GENERAL_NAME_push(out, gn.get()))
                gn.release(); // the list holds it now
            break;
        }
        default:
            EXT_DEBUG("fwExtGN_imp::AsnNames: Unsupported fwGNtype: %d", static_cast<int>(name->GetType()));
        }
    }
}

// ---- key identifiers

class fwExtKeyID_imp : public fwExtension_imp {
public:
    // kind picks the display name, and the composers check that name, so a subject-kind object
    // under the authority OID composes to nothing.
    explicit fwExtKeyID_imp(KeyIdType k) : kind(k) {}
    ~fwExtKeyID_imp() override
    {
        delete key_id;
        delete issuer;
        delete serial;
    }
    const char *ExtName() const override
    {
        return kind == fwKEYID_AUTHORITY ? "Authority Key Identifier" : "Subject Key Identifier";
    }
    // The headers are always written; each part's content only when that part is present.
    void Herror() const override
    {
        if (!herror__gate())
            return;
        EXT_DEBUG("\tKey Id:");
        if (key_id)
            key_id->Herror(nullptr);
        EXT_DEBUG("\tAuthority issuer name:");
        if (issuer)
            issuer->Herror(nullptr);
        EXT_DEBUG("\tAuthority Serial Number:");
        if (serial)
            EXT_DEBUG("%s", fwAsnInt_2_log_string(serial).getstr());
    }
    void Fprint(FILE *file, int indent) const override { fwext__fprint(*this, file, indent); }
    void Sprint(FwStream *stream, int indent) const override
    {
        if (!stream)
            return;
        // Tabs are capped at 79; the key identifier and issuer print through their own Sprint, one
        // level deeper.
        std::string q = fwext__prefix(indent, 79);
        if (key_id)
            key_id->Sprint(stream, "Key Id", indent + 1);
        if (issuer)
            issuer->Sprint(stream, "Authority issuer name", indent + 1);
        if (!serial)
            return;
        stream->Puts((q + "\tAuthority Serial Number:\n").c_str());
        // Example: a serial of 12345 prints as "int = 12345" under the header; one that
        // fwAsnInt_Get32 cannot read as 32 bits prints its content bytes as a "long Int" buffer.
        int value = 0;
        if (fwAsnInt_Get32(serial, value) == 0) {
            stream->Puts((q + "\tint = " + fwAsnInt_2_string(serial).getstr() + "\n").c_str());
            return;
        }
        std::vector<unsigned char> content = fwAsnInt_content(serial);
        hvBinBuf bytes(content.data(), static_cast<uint32_t>(content.size()));
        bytes.Sprint(stream, "long Int", indent + 1);
    }

    KeyIdType kind;
    hvBinBuf *key_id = nullptr;
    fwGeneralNames *issuer = nullptr;
    fwAsnInt *serial = nullptr;
};

// An empty or null octet string leaves key_id null, so the subject composer yields nothing for
// this object.
fwExtKeyID::fwExtKeyID(const ASN1_OCTET_STRING *octets) : fwExtension(new fwExtKeyID_imp(fwKEYID_SUBJECT))
{
    if (octets && ASN1_STRING_length(octets) > 0)
        imp()->key_id =
            new hvBinBuf(ASN1_STRING_get0_data(octets), static_cast<uint32_t>(ASN1_STRING_length(octets)));
}
fwExtKeyID::fwExtKeyID(const AUTHORITY_KEYID *value) : fwExtension(new fwExtKeyID_imp(fwKEYID_AUTHORITY))
{
    if (!value)
        return;
    // Here a zero-length keyid still gets a buffer, unlike in the subject constructor.
    if (value->keyid)
        imp()->key_id = new hvBinBuf(ASN1_STRING_get0_data(value->keyid),
                                     static_cast<uint32_t>(ASN1_STRING_length(value->keyid)));
    if (value->issuer)
        imp()->issuer = new fwGeneralNames(value->issuer);
    if (value->serial)
        imp()->serial = new fwAsnInt(value->serial);
}
fwExtKeyID::fwExtKeyID(KeyIdType kind, fwPubKey &key) : fwExtension(new fwExtKeyID_imp(kind))
{
    // Export runs twice: first with no buffer to learn the DER size, then into a buffer of that
    // size; the length from the second call is what gets hashed.
    int len = key.Export(FW_PK_FORMAT_PUBLIC_DER, nullptr, 0);
    if (len < 1)
        return;
    std::vector<unsigned char> der(static_cast<size_t>(len));
    len = key.Export(FW_PK_FORMAT_PUBLIC_DER, der.data(), len);
    if (len < 1)
        return;
    unsigned char digest[HV_MD_MAX_SIZE];
    // A SHA-1 digest is 20 bytes, so any other count is treated as a failure; every failure path
    // leaves key_id null.
    int n = hv_md_hashbuf(der.data(), static_cast<unsigned>(len), digest, sizeof digest, FW_MD_SHA1);
    if (n != 20) {
        EXT_DEBUG("%s: Failed to hash the key for key ID extention.", "fwExtKeyID_imp::fwExtKeyID_imp");
        return;
    }
    imp()->key_id = new hvBinBuf(digest, 20);
}
fwExtKeyID_imp *fwExtKeyID::imp() const
{
    return static_cast<fwExtKeyID_imp *>(imp_);
}
KeyIdType fwExtKeyID::KIdType() const
{
    return imp()->kind;
}
const hvBinBuf *fwExtKeyID::KIdBuf() const
{
    return imp()->key_id;
}
const fwGeneralNames *fwExtKeyID::KIdGNs() const
{
    return imp()->issuer;
}
const fwAsnInt *fwExtKeyID::KIdSN() const
{
    return imp()->serial;
}

// ---- authority information access

class fwAuthorityInfoAccess_imp : public fwExtension_imp {
public:
    explicit fwAuthorityInfoAccess_imp(const AUTHORITY_INFO_ACCESS *v) : value(v) {}
    const char *ExtName() const override { return "Authority Info Access"; }
    void Herror() const override
    {
        if (!herror__gate())
            return;
        EXT_DEBUG("fwAuthorityInfoAccess_imp: %s ", ExtName());
        value.Herror(0);
    }
    void Fprint(FILE *, int) const override {}
    // Its header line in the list printout stands alone.
    void Sprint(FwStream *, int) const override {}

    fwext__InfoAccess value;
};

fwAuthorityInfoAccess::fwAuthorityInfoAccess(const AUTHORITY_INFO_ACCESS *value)
    : fwExtension(new fwAuthorityInfoAccess_imp(value))
{}
fwAuthorityInfoAccess::fwAuthorityInfoAccess(const fwAuthorityInfoAccess &other)
    : fwAuthorityInfoAccess(other.AuthorityInfoAccess())
{}
fwAuthorityInfoAccess_imp *fwAuthorityInfoAccess::imp() const
{
    return static_cast<fwAuthorityInfoAccess_imp *>(imp_);
}
const AUTHORITY_INFO_ACCESS *fwAuthorityInfoAccess::AuthorityInfoAccess() const
{
    return imp()->value.get();
}
void fwAuthorityInfoAccess::GetAccessByID(const fwAsnOid &method, fwGeneralNames &out) const
{
    const AUTHORITY_INFO_ACCESS *aia = imp()->value.get();
    for (int i = 0; aia && i < sk_ACCESS_DESCRIPTION_num(aia); ++i) {
        const ACCESS_DESCRIPTION *ad = sk_ACCESS_DESCRIPTION_value(aia, i);
        if (!method.Is(ad->method))
            continue;
        fwGeneralName name(ad->location);
        fwString text = name.GetStr();
        bool text_kind =
            name.GetType() == fwGN_EMAIL || name.GetType() == fwGN_DNS || name.GetType() == fwGN_URI;
        if (!text_kind || (text.length() >= 7 && strncasecmp(text.getstr(), "http://", 7) == 0)) {
            out.Add(&name);
            continue;
        }
        std::string prefixed = std::string("http://") + text.getstr();
        fwGeneralName with_scheme(name.GetType(), prefixed.data(), static_cast<int>(prefixed.size()));
        out.Add(&with_scheme);
    }
}

// ---- device data

class fwExtDeviceData_imp : public fwExtension_imp {
public:
    fwExtDeviceData_imp(ASN1_UTF8STRING *owned, e_DeviceDataType k) : value(owned), kind(k) {}
    const char *ExtName() const override { return "Device Data"; }
    FWEXT_PRINTERS
    void Sprint(FwStream *stream, int indent) const override
    {
        // The text is cut to 511 bytes; nothing prints at indent 71 or more, when there is no
        // value, or for a kind outside the three. The label is picked by kind.
        static const char *const labels[] = {"ID=", "TYPE=", "NAME="};
        if (!stream || !value || indent >= 71 || kind < DEVICE_ID || kind > DEVICE_NAME)
            return;
        int len = ASN1_STRING_length(value.get());
        std::string text(reinterpret_cast<const char *>(ASN1_STRING_get0_data(value.get())),
                         static_cast<size_t>(len > 511 ? 511 : len));
        stream->Puts((fwext__prefix(indent) + labels[kind] + text.c_str() + "\n").c_str());
    }

    OsslPtr<ASN1_UTF8STRING> value;
    e_DeviceDataType kind;
};

fwExtDeviceData::fwExtDeviceData(const ASN1_UTF8STRING *value, e_DeviceDataType kind)
    : fwExtension(new fwExtDeviceData_imp(value ? ASN1_STRING_dup(value) : nullptr, kind))
{}
// If the string cannot be allocated or set, value stays null and the composer yields nothing.
fwExtDeviceData::fwExtDeviceData(const fwString *value, e_DeviceDataType kind)
    : fwExtension(new fwExtDeviceData_imp(nullptr, kind))
{
    if (!value)
        return;
    OsslPtr<ASN1_UTF8STRING> s(ASN1_UTF8STRING_new());
    if (s && ASN1_STRING_set(s.get(), value->getstr(), value->length()))
        imp()->value = std::move(s);
}
fwExtDeviceData_imp *fwExtDeviceData::imp() const
{
    return static_cast<fwExtDeviceData_imp *>(imp_);
}
const ASN1_UTF8STRING *fwExtDeviceData::getAsAsn1Utf8String() const
{
    return imp()->value.get();
}
// An empty string when there is no value; otherwise the bytes with their stored length.
fwString fwExtDeviceData::getAsFwString() const
{
    const ASN1_UTF8STRING *v = imp()->value.get();
    if (!v)
        return fwString("");
    return fwString(reinterpret_cast<const char *>(ASN1_STRING_get0_data(v)), ASN1_STRING_length(v));
}
e_DeviceDataType fwExtDeviceData::Kind() const
{
    return imp()->kind;
}
const fwAsnOid *fwExtDeviceData::GetOid() const
{
    // The composer takes its OID from here; a kind outside the three logs a debug line and gives
    // null.
    switch (imp()->kind) {
    case DEVICE_ID:
        return &id_pki_extension_device_id();
    case DEVICE_TYPE:
        return &id_pki_extension_device_type();
    case DEVICE_NAME:
        return &id_pki_extension_device_name();
    }
    EXT_DEBUG("fwExtDeciveData_imp::GetOid: Unsupported type: %d", static_cast<int>(imp()->kind));
    return nullptr;
}
