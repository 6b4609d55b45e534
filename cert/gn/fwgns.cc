// Lists of general names: membership, DER and printing.
#include <cstring>
#include <utility>

#include "cert/der/fwasn_codec.h"
#include "cert/gn/fwgn.h"
#include "cert/gn/internal/gn_internal.h"
#include "crypto/util/ossl_owner.h"

namespace {

// A general name of that type holding value; null when either is missing.
template <class V> GENERAL_NAME *general_name(int type, OsslPtr<V> value)
{
    // The name is allocated only when a value came in, so a null value or a failed allocation
    // gives null, and whichever of the two was made is freed by its OsslPtr.
    OsslPtr<GENERAL_NAME> gn(value ? GENERAL_NAME_new() : nullptr);
    if (!gn)
        return nullptr;
    GENERAL_NAME_set0_value(gn.get(), type, value.release()); // the name holds the value now
    return gn.release();
}

GENERAL_NAME *ia5_name(int type, const fwString &text)
{
    // The text's length bytes are copied as they are; a failure here, or in general_name, frees
    // the string through its OsslPtr.
    OsslPtr<ASN1_IA5STRING> s(ASN1_IA5STRING_new());
    if (!s || !ASN1_STRING_set(s.get(), text.getstr(), text.length()))
        return nullptr;
    return general_name(type, std::move(s));
}

// A directory name goes over as the TLS library's X509_NAME of its DER.
GENERAL_NAME *dir_name(const fwDN *dn)
{
    const unsigned char *der = nullptr;
    int len = 0;
    // A DN that does not encode, or whose DER d2i_X509_NAME cannot parse, yields a null X509_NAME,
    // which general_name turns into a null result.
    if (!dn || dn->DerEncode(&der, &len) != 0)
        return nullptr;
    return general_name(GEN_DIRNAME, OsslPtr<X509_NAME>(d2i_X509_NAME(nullptr, &der, len)));
}

GENERAL_NAME *ip_name(const fwGeneralName &name)
{
    inx_addr_hvt addr = name.GetIPAddr();
    int len = 0;
    // The record gives its raw octets and their count, and iPAddress carries just those octets; a
    // record without them gives null.
    const uint8_t *raw = xaddr_get_raw_addr(&addr, &len, nullptr);
    OsslPtr<ASN1_OCTET_STRING> octets(raw ? ASN1_OCTET_STRING_new() : nullptr);
    if (!octets || !ASN1_OCTET_STRING_set(octets.get(), raw, len))
        return nullptr;
    return general_name(GEN_IPADD, std::move(octets));
}

GENERAL_NAME *to_asn(const fwGeneralName &name)
{
    // Kinds 0 and -1 fall to the default, so DerEncode fails on any list that holds them; the text
    // kinds reuse GetStr, which for them is the stored text.
    switch (name.GetType()) {
    case fwGN_EMAIL:
        return ia5_name(GEN_EMAIL, name.GetStr());
    case fwGN_DNS:
        return ia5_name(GEN_DNS, name.GetStr());
    case fwGN_URI:
        return ia5_name(GEN_URI, name.GetStr());
    case fwGN_DN:
        return dir_name(name.GetDN());
    case fwGN_IP:
    case fwGN_IP6:
        return ip_name(name);
    default:
        return nullptr;
    }
}

const char *summary_label(fwGNtype kind)
{
    // Kind 8 falls to the default, so an IPv6 address is printed with no label; "DN:" and "URI:"
    // have no space after the colon, unlike the others.
    switch (kind) {
    case fwGN_OTHER_NAME:
        return "Other Name: ";
    case fwGN_EMAIL:
        return "Email: ";
    case fwGN_DNS:
        return "DNS: ";
    case fwGN_DN:
        return "DN:";
    case fwGN_URI:
        return "URI:";
    case fwGN_IP:
        return "IP: ";
    default:
        return "";
    }
}

} // namespace

GENERAL_NAME *fwGeneralName_ToAsn(const fwGeneralName &name)
{
    return to_asn(name);
}

void fwgn__GeneralNames::PrintValue(fwAsnPrinter &out, int indent) const
{
    out.Indent(indent);
    out.Puts("SEQUENCE/SET OF {\n");
    // A null list prints just the braces. The bracketed number is the TLS library's own type of
    // the element, not fwGNtype, so an IPv4 and an IPv6 address show the same number.
    for (int i = 0; v_ && i < sk_GENERAL_NAME_num(v_); ++i) {
        fwGeneralName name(sk_GENERAL_NAME_value(v_, i));
        fwString text = name.GetStr();
        out.Indent(indent + 1);
        out.Printf("[%d] %s\n", sk_GENERAL_NAME_value(v_, i)->type, text.getstr() ? text.getstr() : "");
    }
    out.Puts(" ");
    out.Indent(indent);
    out.Puts("}\n");
}

fwGeneralNames::fwGeneralNames(const GENERAL_NAMES *names)
{
    Set(names);
}

fwGeneralNames::fwGeneralNames(const fwGeneralNames &other)
{
    for (const auto &name : other.names_)
        Add(name.get());
}

const fwGeneralName *fwGeneralNames::Get(int i) const
{
    // Any index outside 0 to Count() - 1, negative ones included, gives null instead of failing.
    return i >= 0 && i < Count() ? names_[static_cast<size_t>(i)].get() : nullptr;
}

int fwGeneralNames::Add(const fwGeneralName *name)
{
    if (name)
        names_.push_back(std::make_unique<fwGeneralName>(*name));
    return Count();
}

void fwGeneralNames::Set(const GENERAL_NAMES *names)
{
    names_.clear();
    // Every element is kept in order, kind -1 ones too, so Count() equals the decoded list's size
    // and indices line up with it.
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names); ++i)
        names_.push_back(std::make_unique<fwGeneralName>(sk_GENERAL_NAME_value(names, i)));
}

const fwGeneralName *fwGeneralNames::GetFirstOfType(fwGNtype kind, const fwAsnOid *oid) const
{
    if (kind == fwGN_OTHER_NAME && !oid)
        return nullptr;
    for (const auto &name : names_) {
        if (name->GetType() != kind)
            continue;
        // For kind 0 the OIDs are compared by value, whereas Equal, and so Match, accepts only the
        // same OID object.
        if (kind != fwGN_OTHER_NAME || (name->GetOtherOid() && *name->GetOtherOid() == *oid))
            return name.get();
    }
    return nullptr;
}

int fwGeneralNames::Match(const fwGeneralName *name) const
{
    for (const auto &member : names_)
        if (member->Equal(name))
            return 1;
    return 0;
}

int fwGeneralNames::Match(const fwGeneralNames &other) const
{
    // Each member is checked against the whole other list, so the cost is the product of the two
    // counts; an empty list on either side gives 0.
    for (const auto &member : names_)
        if (other.Match(member.get()))
            return 1;
    return 0;
}

void fwGeneralNames::Add_IfNotExist(const fwGeneralName *name)
{
    // Duplicates are judged by Equal, so two other names whose OIDs are equal but distinct objects
    // are both added.
    if (name && !Match(name))
        Add(name);
}

void fwGeneralNames::Add_IfNotExist(const fwGeneralNames *other)
{
    for (int i = 0; other && i < other->Count(); ++i)
        Add_IfNotExist(other->Get(i));
}

int fwGeneralNames::DerEncode(unsigned char *buf, int size) const
{
    fwgn__GeneralNames list;
    if (!list.get()) {
        GN_DEBUG("fwGeneralNames_imp::DerEncode: new operator failed");
        return -1;
    }
    for (const auto &name : names_) {
        // A member that to_asn cannot express ends the encode with -1 before anything is written
        // to buf; when the push fails, gn still owns the name and frees it.
        OsslPtr<GENERAL_NAME> gn(to_asn(*name));
        if (!gn || !sk_GENERAL_NAME_push(list.get(), gn.get()))
            return -1;
        gn.release(); // the list holds it now
    }
    int len = -1;
    // The encoder writes into buf and sets len; a nonzero result, such as DER that does not fit in
    // size bytes, gives -1.
    if (fwASN_EncodeBuf(list, reinterpret_cast<char *>(buf), size, len, 1) != 0)
        return -1;
    return len;
}

void fwGeneralNames::Sprint(FwStream *stream, const char *title, int indent) const
{
    if (!stream || names_.empty())
        return;
    if (title) {
        // The title's indent is clamped to 0 to 79 tabs, so -3 gives none and 200 gives 79; the
        // members get indent unclamped.
        stream->Puts(std::string(static_cast<size_t>(indent < 0    ? 0
                                                     : indent > 79 ? 79
                                                                   : indent),
                                 '\t')
                         .c_str());
        stream->Puts(title);
        stream->Puts(":\n");
    }
    for (const auto &name : names_)
        name->Sprint(stream, indent);
}

void fwGeneralNames::Fprint(FILE *file, const char *title, int indent) const
{
    if (names_.empty())
        return;
    // The lines are built in memory and written in one call; a null file means stdout.
    FwStream stream;
    Sprint(&stream, title, indent);
    if (stream.Length() > 0)
        fputs(stream.GetBuf(), file ? file : stdout);
}

void fwGeneralNames::Herror(const char *title) const
{
    if (!herror__gate() || names_.empty())
        return;
    FwStream stream;
    Sprint(&stream, title, 0);
    GN_DEBUG("%s", stream.GetBuf());
}

void fwCert_CertNamesToStr(const fwDN *subject, const fwGeneralNames *names, char *out, int len)
{
    std::string text;
    if (subject) {
        const char *dn = subject->GetStr();
        text = std::string("DN: ") + (dn ? dn : "") + " ";
    }
    for (int i = 0; names && i < names->Count(); ++i) {
        fwString name = names->Get(i)->GetStr();
        text += summary_label(names->Get(i)->GetType());
        text += name.getstr() ? name.getstr() : "";
        // Every part ends with a space: subject text CN=x and one DNS name a.com give "DN: CN=x
        // DNS: a.com ".
        text += " ";
    }
    if (!out || len < 1)
        return;
    // At most len - 1 characters are kept so the NUL fits: len 10 with the 20-character text above
    // keeps "DN: CN=x " and sets out[9].
    size_t n = text.size() < static_cast<size_t>(len - 1) ? text.size() : static_cast<size_t>(len - 1);
    memcpy(out, text.data(), n);
    out[n] = '\0';
}
