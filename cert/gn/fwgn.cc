// One general name: construction, text, equality and printing.
#include <cstring>

#include "cert/asn1/fwasn_any.h"
#include "cert/asn1/fwasn_oids.h"
#include "cert/asn1/fwasn_principal.h"
#include "cert/dn/dn_compare.h"
#include "cert/dn/internal/dn_internal.h"
#include "cert/gn/fwgn.h"
#include "cert/gn/internal/gn_internal.h"
#include "crypto/util/ossl_owner.h"
#include "runtime/net/addr_print.h"

namespace {

// Texts are kept as C strings; one holding a NUL byte would stand for a
// shorter name than it is, so it gives kind -1.
bool take_text(fwGeneralName_imp &imp, const char *text, int len)
{
    // Fails on a null text, a negative length or a NUL byte anywhere in the first len bytes. For
    // example, "a\0b" with len 3 fails, so the caller leaves kind alone. An empty text with len 0
    // passes, since memchr then looks at no bytes.
    if (!text || len < 0 || memchr(text, '\0', static_cast<size_t>(len)))
        return false;
    // Copies exactly len bytes, so the source need not end with a NUL.
    imp.text.assign(text, static_cast<size_t>(len));
    return true;
}

bool take_ia5(fwGeneralName_imp &imp, fwGNtype kind, const ASN1_IA5STRING *s)
{
    if (!s || !take_text(imp, reinterpret_cast<const char *>(s->data), s->length))
        return false;
    // Kind is set only after the text is kept, so a failed string leaves the kind untouched.
    imp.kind = kind;
    return true;
}

// The UPN other name: its value decoded as PrincipalName.
bool take_upn(fwGeneralName_imp &imp, const OTHERNAME *other)
{
    const fwAsnOid &upn = id_ms_user_principal_name();
    // Only the UPN type is taken; any other other-name OID fails, and the GENERAL_NAME constructor
    // then resets the implementation.
    if (!other || !other->value || !upn.Is(other->type_id))
        return false;
    std::unique_ptr<fwAsnType> typed(fwAsnAny_DecodeOid(other->type_id, other->value));
    // Null when the value did not decode or holds no PrincipalName.
    fwAsnType *principal = typed ? typed->GetType(fwASN_PrincipalName::kTypeName) : nullptr;
    if (!principal)
        return false;
    const fwASN_PrincipalName *name = static_cast<const fwASN_PrincipalName *>(principal);
    if (!name->GetBuf() || !take_text(imp, name->GetBuf(), name->Len()))
        return false;
    imp.kind = fwGN_OTHER_NAME;
    // Stores the address of the shared UPN identifier, so two UPN names taken this way pass the
    // pointer comparison in Equal.
    imp.other_oid = &upn;
    return true;
}

bool take_dirname(fwGeneralName_imp &imp, const X509_NAME *name)
{
    unsigned char *encoded = nullptr;
    int len = name ? i2d_X509_NAME(name, &encoded) : -1;
    // The encoded buffer goes to der before the length check, so every return below happens with
    // it already held.
    OsslBytes<unsigned char> der(encoded);
    if (len <= 0)
        return false;
    auto dn = std::make_unique<fwDN>(der.get(), len);
    // A null name means the DER did not parse into a usable DN.
    if (!dn->GetName())
        return false;
    imp.dn = std::move(dn);
    imp.kind = fwGN_DN;
    return true;
}

bool take_address(fwGeneralName_imp &imp, const ASN1_OCTET_STRING *address)
{
    if (!address)
        return false;
    // The address length picks the kind: 4 bytes is IPv4 and 16 is IPv6. Any other length, such as
    // 0 or 8, fails.
    if (address->length == 4) {
        // The bytes are kept in their wire order; GetStr prints them back in memory order.
        memcpy(&imp.ipv4, address->data, 4);
        imp.kind = fwGN_IP;
        return true;
    }
    if (address->length == 16) {
        memcpy(imp.ipv6.b, address->data, 16);
        imp.kind = fwGN_IP6;
        return true;
    }
    return false;
}

const char *label_of(fwGNtype kind)
{
    switch (kind) {
    case fwGN_OTHER_NAME:
        return "Other Name";
    case fwGN_EMAIL:
        return "Email";
    case fwGN_DNS:
        return "DNS";
    case fwGN_DN:
        return "DN";
    case fwGN_URI:
        return "URI";
    case fwGN_IP:
        return "IP";
    case fwGN_IP6:
        return "IP6";
    default:
        return nullptr;
    }
}

} // namespace

// Starts from a default implementation. Every other constructor delegates here and sets kind only
// when its input is kept.
fwGeneralName::fwGeneralName() : imp_(new fwGeneralName_imp) {}

fwGeneralName::fwGeneralName(fwGNtype kind, const char *text, int len) : fwGeneralName()
{
    // Only the three text kinds are accepted here; any other kind, or a rejected text, leaves the
    // default kind.
    if ((kind == fwGN_EMAIL || kind == fwGN_DNS || kind == fwGN_URI) && take_text(*imp_, text, len))
        imp_->kind = kind;
}

fwGeneralName::fwGeneralName(const fwAsnOid *oid, const char *text, int len) : fwGeneralName()
{
    if (oid && take_text(*imp_, text, len)) {
        imp_->kind = fwGN_OTHER_NAME;
        imp_->other_oid = oid;
    }
}

fwGeneralName::fwGeneralName(unsigned long ipv4) : fwGeneralName()
{
    imp_->kind = fwGN_IP;
    // Only the low 32 bits are kept, and GetStr prints them in their in-memory byte order.
    imp_->ipv4 = static_cast<uint32_t>(ipv4);
}

fwGeneralName::fwGeneralName(const in6_addr_hvt &ipv6) : fwGeneralName()
{
    imp_->kind = fwGN_IP6;
    imp_->ipv6 = ipv6;
}

fwGeneralName::fwGeneralName(const inx_addr_hvt &addr) : fwGeneralName()
{
    // An address of any other type leaves the name at its default kind.
    if (addr.type == XADDR_IPV4) {
        imp_->kind = fwGN_IP;
        memcpy(&imp_->ipv4, addr.bytes, 4);
    } else if (addr.type == XADDR_IPV6) {
        imp_->kind = fwGN_IP6;
        imp_->ipv6 = addr.ipv6;
    }
}

fwGeneralName::fwGeneralName(const fwDN *dn) : fwGeneralName()
{
    if (dn && dn->GetName()) {
        imp_->kind = fwGN_DN;
        imp_->dn = std::make_unique<fwDN>(*dn);
    }
}

fwGeneralName::fwGeneralName(const GENERAL_NAME *name) : fwGeneralName()
{
    if (!name)
        return;
    bool kept = false;
    switch (name->type) {
    case GEN_OTHERNAME:
        kept = take_upn(*imp_, name->d.otherName);
        break;
    case GEN_EMAIL:
        kept = take_ia5(*imp_, fwGN_EMAIL, name->d.rfc822Name);
        break;
    case GEN_DNS:
        kept = take_ia5(*imp_, fwGN_DNS, name->d.dNSName);
        break;
    case GEN_URI:
        kept = take_ia5(*imp_, fwGN_URI, name->d.uniformResourceIdentifier);
        break;
    case GEN_DIRNAME:
        kept = take_dirname(*imp_, name->d.directoryName);
        break;
    case GEN_IPADD:
        kept = take_address(*imp_, name->d.iPAddress);
        break;
    default:
        break;
    }
    // A name that was not kept gets a fresh implementation, so no half-filled fields remain.
    if (!kept) {
        delete imp_;
        imp_ = new fwGeneralName_imp;
    }
}

fwGeneralName::fwGeneralName(const fwGeneralName &other) : fwGeneralName()
{
    const fwGeneralName_imp &o = *other.imp_;
    imp_->kind = o.kind;
    imp_->ipv4 = o.ipv4;
    imp_->ipv6 = o.ipv6;
    imp_->text = o.text;
    imp_->other_oid = o.other_oid;
    // The DN is copied deeply; the other-name OID pointer is shared, as Equal compares it by
    // identity.
    if (o.dn)
        imp_->dn = std::make_unique<fwDN>(*o.dn);
}

fwGeneralName::~fwGeneralName()
{
    delete imp_;
}

in6_addr_hvt fwGeneralName::GetIP6() const
{
    // Other kinds give an all-zero address.
    return imp_->kind == fwGN_IP6 ? imp_->ipv6 : in6_addr_hvt{};
}

inx_addr_hvt fwGeneralName::GetIPAddr() const
{
    inx_addr_hvt addr = hv_zero_xaddr();
    if (imp_->kind == fwGN_IP)
        xaddr_from_addr(imp_->ipv4, &addr);
    else if (imp_->kind == fwGN_IP6)
        xaddr_from_addr6(&imp_->ipv6, &addr);
    return addr;
}

fwString fwGeneralName::GetStr() const
{
    switch (imp_->kind) {
    case fwGN_OTHER_NAME: {
        std::string text;
        // The text is the OID keyword, when there is one, then ": " and the value. It is cut to
        // 1255 characters, so a long value loses its tail.
        if (imp_->other_oid && imp_->other_oid->get())
            fwdn__append_keyword(text, imp_->other_oid->get());
        text += ": " + imp_->text;
        return fwString(text.substr(0, 1255).c_str());
    }
    case fwGN_EMAIL:
    case fwGN_DNS:
    case fwGN_URI:
        return fwString(imp_->text.c_str());
    case fwGN_DN: {
        const char *text = imp_->dn->GetStr();
        return fwString(text ? text : "");
    }
    case fwGN_IP: {
        const unsigned char *b = reinterpret_cast<const unsigned char *>(&imp_->ipv4);
        char text[16];
        snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
        return fwString(text);
    }
    case fwGN_IP6:
        return fwString(praddr6(imp_->ipv6.b));
    default:
        return fwString("");
    }
}

int fwGeneralName::Equal(const fwGeneralName *other) const
{
    // Names of different kinds are never equal. Other names match only with the same OID pointer
    // and text, and DNs are compared as names rather than as text.
    if (!other || imp_->kind != other->imp_->kind)
        return 0;
    const fwGeneralName_imp &a = *imp_, &b = *other->imp_;
    switch (a.kind) {
    case fwGN_OTHER_NAME:
        return a.other_oid == b.other_oid && a.text == b.text;
    case fwGN_EMAIL:
    case fwGN_DNS:
    case fwGN_URI:
        return a.text == b.text;
    case fwGN_DN:
        return fwASN_NameEqual(a.dn->GetName()->get(), b.dn->GetName()->get());
    case fwGN_IP:
        return a.ipv4 == b.ipv4;
    case fwGN_IP6:
        return hv_addr6_eq(&a.ipv6, &b.ipv6);
    default:
        return 0;
    }
}

std::string fwGeneralName::line(int indent) const
{
    // The indent is clamped to between 0 and 79 tabs.
    std::string tabs(static_cast<size_t>(indent < 0 ? 0 : indent > 79 ? 79 : indent), '\t');
    const char *label = label_of(imp_->kind);
    // An unknown or default kind prints an error line that carries the kind number instead of a
    // value.
    if (!label) {
        char text[128];
        snprintf(text, sizeof text, "%sError in general name. type = %d\n", tabs.c_str(), imp_->kind);
        return text;
    }
    fwString text = GetStr();
    return tabs + label + ": " + (text.getstr() ? text.getstr() : "") + "\n";
}

void fwGeneralName::Sprint(FwStream *stream, int indent) const
{
    if (stream)
        stream->Puts(line(indent).c_str());
}

void fwGeneralName::Fprint(FILE *file, int indent) const
{
    fputs(line(indent).c_str(), file ? file : stdout);
}

void fwGeneralName::Herror() const
{
    // The gate is checked first, so no text is built when debug output is off.
    if (!herror__gate())
        return;
    std::string text = line(0);
    // Drops the newline that line always ends with, because the debug line supplies its own end.
    text.pop_back();
    GN_DEBUG("%s", text.c_str());
}
