// The certificate parser table and its routines: each decodes the whole
// extnValue of one extension type into its typed object.
#include <strings.h>

#include <map>
#include <mutex>

#include "cert/asn1/fwasn_oids.h"
#include "cert/ext/fwExtTypes.h"
#include "cert/ext/internal/ext_internal.h"

namespace {

// An absent pathLenConstraint becomes -1, meaning no limit. Example: pathlen 2 gives
// fwBasicConstraint(ca, 2), while an encoded -5 yields null.
fwExtension *parse_basic_constraints(X509_EXTENSION *ext, int &handled)
{
    fwext__BasicConstraints value;
    if (fwParseExtension(value, ext) != 0)
        return nullptr;
    // handled is set as soon as decoding succeeds, so a range failure returns null with handled 1;
    // Parse still rejects it when critical because the object is null.
    handled = 1;
    const BASIC_CONSTRAINTS *bc = value.get();
    long path = bc->pathlen ? ASN1_INTEGER_get(bc->pathlen) : -1;
    // A limit that does not fit an int is no limit the library can keep.
    if (path > 0x7fffffffL || path < -1)
        return nullptr;
    return new fwBasicConstraint(bc->ca ? 1 : 0, static_cast<int>(path));
}

fwExtension *parse_key_usage(X509_EXTENSION *ext, int &handled)
{
    fwext__BitString value;
    if (fwParseExtension(value, ext) != 0)
        return nullptr;
    handled = 1;
    // fwKeyUsage duplicates the bit string, so the decoded value can be freed on return.
    return new fwKeyUsage(value.get());
}

// Whether a URI names a distribution point the library can fetch.
bool fetchable(const fwGeneralName &name)
{
    fwString text = name.GetStr();
    return text.length() >= 5 &&
           (strncasecmp(text.getstr(), "http:", 5) == 0 || strncasecmp(text.getstr(), "ldap:", 5) == 0);
}

// A point with reasons, a CRL issuer, no name or a relative name clears handled and stops the
// scan, keeping the names already gathered. Inside a full name, DNs and fetchable URIs are kept;
// other names clear handled, but scanning goes on. The object is returned whenever decoding
// succeeded, so Parse keeps it when non-critical and rejects it when critical.
fwExtension *parse_crl_dist_points(X509_EXTENSION *ext, int &handled)
{
    fwext__CrlDistPoints value;
    if (fwParseExtension(value, ext) != 0)
        return nullptr;
    handled = 1;
    fwGeneralNames names;
    const CRL_DIST_POINTS *points = value.get();
    for (int i = 0; i < sk_DIST_POINT_num(points); ++i) {
        const DIST_POINT *dp = sk_DIST_POINT_value(points, i);
        if (dp->reasons || dp->CRLissuer || !dp->distpoint || dp->distpoint->type != 0) {
            EXT_DEBUG("fwParseCRLdp: unsuported options");
            handled = 0;
            break;
        }
        const GENERAL_NAMES *full = dp->distpoint->name.fullname;
        for (int j = 0; j < sk_GENERAL_NAME_num(full); ++j) {
            fwGeneralName name(sk_GENERAL_NAME_value(full, j));
            if (name.GetType() == fwGN_DN || (name.GetType() == fwGN_URI && fetchable(name))) {
                names.Add(&name);
            } else if (name.GetType() == fwGN_URI) {
                handled = 0;
                EXT_DEBUG("handleCRLDistributionPoints: unsupported uri format %s", name.GetStr().getstr());
            } else {
                handled = 0;
                EXT_DEBUG("handleCRLDistributionPoints: unsupported name format %d",
                          sk_GENERAL_NAME_value(full, j)->type);
            }
        }
    }
    return new fwExtGN(kExtNameCRLDistPoints, &names);
}

fwExtension *parse_subject_alt_name(X509_EXTENSION *ext, int &handled)
{
    fwext__GeneralNames value;
    if (fwParseExtension(value, ext) != 0)
        return nullptr;
    handled = 1;
    // Every name is kept, whatever its type.
    return new fwExtGN(kExtNameSubjectAltNames, value.get());
}

fwExtension *parse_ext_key_usage(X509_EXTENSION *ext, int &handled)
{
    fwext__ExtKeyUsage value;
    if (fwParseExtension(value, ext) != 0)
        return nullptr;
    handled = 1;
    return new fwExtKeyUsage(value.get());
}

fwExtension *parse_subject_key_id(X509_EXTENSION *ext, int &handled)
{
    // Cleared first, so a decode failure reports unhandled regardless of the value the caller
    // passed in.
    handled = 0;
    fwext__OctetString value;
    if (fwParseExtension(value, ext) != 0)
        return nullptr;
    handled = 1;
    return new fwExtKeyID(value.get());
}

fwExtension *parse_authority_key_id(X509_EXTENSION *ext, int &handled)
{
    handled = 0;
    fwext__AuthorityKeyId value;
    if (fwParseExtension(value, ext) != 0)
        return nullptr;
    handled = 1;
    // The authority constructor keeps the key identifier, issuer names and serial number,
    // whichever are present.
    return new fwExtKeyID(value.get());
}

fwExtension *parse_info_access(X509_EXTENSION *ext, int &handled)
{
    fwext__InfoAccess value;
    if (fwParseExtension(value, ext) != 0)
        return nullptr;
    handled = 1;
    return new fwAuthorityInfoAccess(value.get());
}

// The kind comes from the table row, so each device OID maps to one kind; the constructor
// duplicates the UTF8String.
fwExtension *parse_device(X509_EXTENSION *ext, int &handled, e_DeviceDataType kind)
{
    handled = 0;
    fwext__Utf8String value;
    if (fwParseExtension(value, ext) != 0)
        return nullptr;
    handled = 1;
    return new fwExtDeviceData(value.get(), kind);
}
fwExtension *parse_device_id(X509_EXTENSION *ext, int &handled)
{
    return parse_device(ext, handled, DEVICE_ID);
}
fwExtension *parse_device_type(X509_EXTENSION *ext, int &handled)
{
    return parse_device(ext, handled, DEVICE_TYPE);
}
fwExtension *parse_device_name(X509_EXTENSION *ext, int &handled)
{
    return parse_device(ext, handled, DEVICE_NAME);
}

} // namespace

const fwAsnOid &fwext__oid(int nid)
{
    // One long-lived value per standard identifier the tables name; the map
    // is never destroyed, so the values stay valid until the process ends.
    static std::mutex lock;
    static auto *oids = new std::map<int, fwAsnOid *>;
    // The lock covers both lookup and insertion, so concurrent first calls for a nid create a
    // single value.
    std::lock_guard<std::mutex> hold(lock);
    // operator[] adds a null entry for a new nid, which the next line fills.
    fwAsnOid *&oid = (*oids)[nid];
    if (!oid)
        oid = new fwAsnOid(OBJ_nid2obj(nid));
    return *oid;
}

const fwExtParser *Get_ExtParserTable()
{
    // Built on the first call; Parse takes the first row whose OID matches. The two policy rows
    // hold fwParseNoParse, so those extensions are skipped, neither kept nor rejected.
    static const fwExtParser table[] = {
        {&fwext__oid(NID_basic_constraints), parse_basic_constraints},
        {&fwext__oid(NID_key_usage), parse_key_usage},
        {&fwext__oid(NID_crl_distribution_points), parse_crl_dist_points},
        {&fwext__oid(NID_subject_alt_name), parse_subject_alt_name},
        {&fwext__oid(NID_ext_key_usage), parse_ext_key_usage},
        {&fwext__oid(NID_subject_key_identifier), parse_subject_key_id},
        {&fwext__oid(NID_authority_key_identifier), parse_authority_key_id},
        {&fwext__oid(NID_info_access), parse_info_access},
        {&fwext__oid(NID_policy_constraints), fwParseNoParse},
        {&fwext__oid(NID_certificate_policies), fwParseNoParse},
        {&id_pki_extension_device_id(), parse_device_id},
        {&id_pki_extension_device_type(), parse_device_type},
        {&id_pki_extension_device_name(), parse_device_name},
        {nullptr, nullptr},
    };
    return table;
}
