// The certificate composer table and its routines: each turns its typed
// object back into an ASN.1 Extension.
#include <cstring>

#include "cert/asn1/fwasn_oids.h"
#include "cert/asn1/internal/fwasn_field.h"
#include "cert/ext/fwExtTypes.h"
#include "cert/ext/internal/ext_internal.h"
#include "crypto/util/ossl_owner.h"

// Level-1 lines under the CERT topic, used by the information-access composer.
#define CERT_TOPIC(...) TD_TOPIC_LINE("CERT", 1, 0, __VA_ARGS__)

namespace {

// The object when its display name is name and it is of that class, else
// null.
template <class T> const T *named(const fwExtension *obj, const char *name)
{
    // The name check comes first: fwExtGN serves both CRL distribution points and subject
    // alternative names, so for that class only the display name tells the two apart.
    return obj && strcmp(obj->ExtName(), name) == 0 ? dynamic_cast<const T *>(obj) : nullptr;
}

// A new Extension of value under oid, or null.
X509_EXTENSION *wrap(const fwAsnType &value, const fwAsnOid &oid, int critical)
{
    // If allocation fails the pointer is null and release returns null; if composing fails the
    // half-built extension is freed by its owner.
    OsslPtr<X509_EXTENSION> ext(X509_EXTENSION_new());
    if (ext && fwComposeExtension(value, oid, critical, ext.get()) != 0)
        return nullptr;
    return ext.release();
}

// A negative PathLen means no limit and leaves pathlen absent, matching the parser, which gives -1
// when it is absent. Example: IsCA 1 and PathLen 0 encode cA TRUE with a pathLenConstraint of 0.
X509_EXTENSION *compose_basic_constraints(const fwExtension *obj, int critical)
{
    const auto *bc = named<fwBasicConstraint>(obj, "Basic Constraint");
    if (!bc)
        return nullptr;
    fwext__BasicConstraints value;
    // Any nonzero ASN1_BOOLEAN encodes as TRUE; 0xff is the byte that TRUE takes in DER.
    value->ca = bc->IsCA() ? 0xff : 0;
    if (bc->PathLen() >= 0) {
        value->pathlen = ASN1_INTEGER_new();
        if (!value->pathlen || !ASN1_INTEGER_set(value->pathlen, bc->PathLen()))
            return nullptr;
    }
    return wrap(value, fwext__oid(NID_basic_constraints), critical);
}

X509_EXTENSION *compose_key_usage(const fwExtension *obj, int critical)
{
    const auto *ku = named<fwKeyUsage>(obj, "Key Usage");
    // Without bits there is nothing to encode, and the null makes the list's Compose fail for this
    // item.
    if (!ku || !ku->KeyUsageBits())
        return nullptr;
    fwext__BitString value(ku->KeyUsageBits());
    return wrap(value, fwext__oid(NID_key_usage), critical);
}

X509_EXTENSION *compose_crl_dist_points(const fwExtension *obj, int critical)
{
    const auto *gn = named<fwExtGN>(obj, kExtNameCRLDistPoints);
    if (!gn) {
        EXT_DEBUG("fwComposeCRLdp: wrong extension received %s", obj ? obj->ExtName() : "(unknown)");
        return nullptr;
    }
    fwext__CrlDistPoints value;
    OsslPtr<DIST_POINT> dp(DIST_POINT_new());
    // Each allocation runs only if the one before succeeded, so a non-null full proves dp and name
    // are non-null too.
    OsslPtr<DIST_POINT_NAME> name(dp ? DIST_POINT_NAME_new() : nullptr);
    OsslPtr<GENERAL_NAMES> full(name ? GENERAL_NAMES_new() : nullptr);
    // The point is pushed before it is filled; if the push fails, the three owners still free
    // everything.
    if (!full || !sk_DIST_POINT_push(value.get(), dp.get())) {
        EXT_DEBUG("fwComposeCRLdp: Failed to compose extension");
        return nullptr;
    }
    // The list holds the point now, the point its name, the name the names.
    DIST_POINT *point = dp.release();
    GENERAL_NAMES *names = full.release();
    // Type 0 selects the fullName choice of DistributionPointName; reasons and cRLIssuer stay
    // absent, which is the only shape the parser accepts.
    name->type = 0;
    name->name.fullname = names;
    point->distpoint = name.release();
    // Names are appended into the stack the point already holds, so the whole set goes out as one
    // distribution point; unsupported name types are dropped with a debug line, and an empty
    // result still composes.
    gn->AsnNames(names);
    X509_EXTENSION *ext = wrap(value, fwext__oid(NID_crl_distribution_points), critical);
    if (!ext)
        EXT_DEBUG("fwComposeCRLdp: Failed to compose extension");
    return ext;
}

X509_EXTENSION *compose_subject_alt_name(const fwExtension *obj, int critical)
{
    const auto *gn = named<fwExtGN>(obj, kExtNameSubjectAltNames);
    if (!gn)
        return nullptr;
    fwext__GeneralNames value;
    gn->AsnNames(value.get());
    X509_EXTENSION *ext = wrap(value, fwext__oid(NID_subject_alt_name), critical);
    if (!ext)
        EXT_DEBUG("fwComposeSubjAltName: Failed to compose extension");
    return ext;
}

X509_EXTENSION *compose_ext_key_usage(const fwExtension *obj, int critical)
{
    const auto *eku = named<fwExtKeyUsage>(obj, "Extended Key Usage");
    // A null purpose list yields no extension, which fails the list's Compose.
    if (!eku || !eku->ExtKeyUsage_2_ASN())
        return nullptr;
    fwext__ExtKeyUsage value(eku->ExtKeyUsage_2_ASN());
    return wrap(value, fwext__oid(NID_ext_key_usage), critical);
}

X509_EXTENSION *compose_subject_key_id(const fwExtension *obj, int critical)
{
    const auto *kid = named<fwExtKeyID>(obj, "Subject Key Identifier");
    // KIdBuf is null when the key identifier was empty or could not be computed, so such an object
    // never composes.
    if (!kid || !kid->KIdBuf())
        return nullptr;
    fwext__OctetString value;
    X509_EXTENSION *ext = nullptr;
    if (ASN1_OCTET_STRING_set(value.get(), kid->KIdBuf()->Data(), static_cast<int>(kid->KIdBuf()->Len())))
        ext = wrap(value, fwext__oid(NID_subject_key_identifier), critical);
    if (!ext)
        EXT_DEBUG("%s: Failed to compose extension", "fwComposeSubjectKeyIdentifier");
    return ext;
}

X509_EXTENSION *compose_authority_key_id(const fwExtension *obj, int critical)
{
    const auto *kid = named<fwExtKeyID>(obj, "Authority Key Identifier");
    if (!kid || !kid->KIdBuf())
        return nullptr;
    fwext__AuthorityKeyId value;
    X509_EXTENSION *ext = nullptr;
    value->keyid = ASN1_OCTET_STRING_new();
    // Only the key identifier is written; a held issuer and serial are not.
    if (value->keyid &&
        ASN1_OCTET_STRING_set(value->keyid, kid->KIdBuf()->Data(), static_cast<int>(kid->KIdBuf()->Len())))
        ext = wrap(value, fwext__oid(NID_authority_key_identifier), critical);
    if (!ext)
        EXT_DEBUG("%s: Failed to compose extension", "fwComposeAuthorityKeyIdentifier");
    return ext;
}

// Only the CA issuers locations are written, each as a URI.
X509_EXTENSION *compose_info_access(const fwExtension *obj, int critical)
{
    static const char kWho[] = "fwComposeAuthorityInfoAccess";
    // Matched by class alone, without a display-name check.
    const auto *aia = dynamic_cast<const fwAuthorityInfoAccess *>(obj);
    if (!aia)
        return nullptr;
    fwGeneralNames locations;
    aia->GetAccessByID(fwext__oid(NID_ad_ca_issuers), locations);
    if (locations.Count() == 0) {
        CERT_TOPIC("%s: not found of type CA issuer", kWho);
        return nullptr;
    }
    CERT_TOPIC("%s: found %d of type CA issuer", kWho, locations.Count());
    fwext__InfoAccess value;
    for (int i = 0; i < locations.Count(); ++i) {
        fwString text = locations.Get(i)->GetStr();
        OsslPtr<ACCESS_DESCRIPTION> ad(ACCESS_DESCRIPTION_new());
        // uri is allocated only when ad was, so a non-null uri means both exist.
        OsslPtr<ASN1_IA5STRING> uri(ad ? ASN1_IA5STRING_new() : nullptr);
        if (!uri || !ASN1_STRING_set(uri.get(), text.getstr(), text.length()) ||
            !sk_ACCESS_DESCRIPTION_push(value.get(), ad.get())) {
            CERT_TOPIC("%s: memory allocation failed", kWho);
            return nullptr;
        }
        // The description is pushed before it is filled, so a failed push still leaves ad and uri
        // with their owners.
        ACCESS_DESCRIPTION *held = ad.release(); // the list holds it now
        fwasn__set_field(held->method, OsslPtr<ASN1_OBJECT>(OBJ_nid2obj(NID_ad_ca_issuers)));
        // The set0 call gives uri to the location, so only the released pointer remains.
        GENERAL_NAME_set0_value(held->location, GEN_URI, uri.release());
    }
    X509_EXTENSION *ext = wrap(value, fwext__oid(NID_info_access), critical);
    if (!ext)
        CERT_TOPIC("%s: Failed to compose extension", kWho);
    return ext;
}

// The device data goes under the OID of the object's kind, whichever of
// the three rows found it.
X509_EXTENSION *compose_device(const fwExtension *obj, int critical)
{
    const auto *dd = named<fwExtDeviceData>(obj, "Device Data");
    // A null string, or GetOid returning null for an unknown kind, yields no extension.
    if (!dd || !dd->getAsAsn1Utf8String() || !dd->GetOid())
        return nullptr;
    fwext__Utf8String value(dd->getAsAsn1Utf8String());
    return wrap(value, *dd->GetOid(), critical);
}

} // namespace

const fwExtComposer *Get_ExtComposerTable()
{
    // Compose scans these rows in order up to the null terminator and takes the first whose OID
    // equals the item's; the three device rows share compose_device.
    static const fwExtComposer table[] = {
        {&fwext__oid(NID_basic_constraints), compose_basic_constraints},
        {&fwext__oid(NID_key_usage), compose_key_usage},
        {&fwext__oid(NID_crl_distribution_points), compose_crl_dist_points},
        {&fwext__oid(NID_subject_alt_name), compose_subject_alt_name},
        {&fwext__oid(NID_ext_key_usage), compose_ext_key_usage},
        {&fwext__oid(NID_subject_key_identifier), compose_subject_key_id},
        {&fwext__oid(NID_authority_key_identifier), compose_authority_key_id},
        {&fwext__oid(NID_info_access), compose_info_access},
        {&id_pki_extension_device_id(), compose_device},
        {&id_pki_extension_device_type(), compose_device},
        {&id_pki_extension_device_name(), compose_device},
        {nullptr, nullptr},
    };
    return table;
}
