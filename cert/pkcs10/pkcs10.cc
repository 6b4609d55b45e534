// Encoding and decoding PKCS#10 requests.
#include <cstring>
#include <utility>

#include <openssl/asn1t.h>
#include <openssl/obj_mac.h>

#include "base/debug/debug_gate.h"
#include "cert/asn1/fwasn_name.h"
#include "cert/asn1/fwutils.h"
#include "cert/asn1/internal/fwasn_field.h"
#include "cert/der/fwasn_codec.h"
#include "cert/dn/internal/dn_internal.h"
#include "cert/pkcs10/fwPkcs10.h"
#include "cert/sign/pubkey_info.h"
#include "cert/sign/sign_alg.h"
#include "cert/sign/x509_sign.h"
#include "cert/x509/fwCert.h"
#include "cert/x509/internal/x509_internal.h"
#include "crypto/ecdsa/hvECDSA.h"
#include "crypto/rsa/hvSRSA.h"
#include "crypto/util/ossl_owner.h"

#define P10_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

namespace {

// Attribute ::= SEQUENCE { type OBJECT IDENTIFIER, values SET OF ANY }
struct FWP10_ATTR {
    ASN1_OBJECT *type;
    STACK_OF(ASN1_TYPE) * values;
};
DEFINE_STACK_OF(FWP10_ATTR)

// CertificationRequestInfo ::= SEQUENCE { version INTEGER, subject Name,
//   subjectPKInfo SubjectPublicKeyInfo, attributes [0] IMPLICIT SET OF Attribute }
struct FWP10_INFO {
    ASN1_INTEGER *version;
    FWASN_NAME *subject;
    X509_PUBKEY *key;
    // The template does not mark attributes optional, so a request with none still carries an
    // empty [0] set.
    STACK_OF(FWP10_ATTR) * attributes;
};

} // namespace

// Templates of the DER forms; their macros are not formatted.
// clang-format off
ASN1_SEQUENCE(FWP10_ATTR) = {
    ASN1_SIMPLE(FWP10_ATTR, type, ASN1_OBJECT),
    ASN1_SET_OF(FWP10_ATTR, values, ASN1_ANY),
} ASN1_SEQUENCE_END(FWP10_ATTR)

ASN1_SEQUENCE(FWP10_INFO) = {
    ASN1_SIMPLE(FWP10_INFO, version, ASN1_INTEGER),
    ASN1_SIMPLE(FWP10_INFO, subject, FWASN_NAME),
    ASN1_SIMPLE(FWP10_INFO, key, X509_PUBKEY),
    ASN1_IMP_SET_OF(FWP10_INFO, attributes, FWP10_ATTR, 0),
} ASN1_SEQUENCE_END(FWP10_INFO)
// clang-format on

// An attribute not yet in a request is freed as its item.
static void free_attribute(FWP10_ATTR *attr)
{
    // Freeing through the item also frees the OID and every value the attribute holds.
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(attr), ASN1_ITEM_rptr(FWP10_ATTR));
}
NEXAL_OSSL_OWNER(FWP10_ATTR, free_attribute);

namespace {

class RequestInfo : public fwAsnValue<RequestInfo, FWP10_INFO> {
public:
    using fwAsnValue::fwAsnValue;
    static constexpr const char *kTypeName = "CertificationRequestInfo";
    static const ASN1_ITEM *Item() { return ASN1_ITEM_rptr(FWP10_INFO); }
    void PrintValue(fwAsnPrinter &, int) const override {}
};

class ExtensionsValue : public fwAsnValue<ExtensionsValue, STACK_OF(X509_EXTENSION)> {
public:
    using fwAsnValue::fwAsnValue;
    static constexpr const char *kTypeName = "Extensions";
    static const ASN1_ITEM *Item() { return ASN1_ITEM_rptr(X509_EXTENSIONS); }
    void PrintValue(fwAsnPrinter &, int) const override {}
};

// Appends an attribute of one value; false on failure.
bool add_attribute(FWP10_INFO *info, int nid, OsslPtr<ASN1_TYPE> value)
{
    // No attribute is made for a null value; if the push fails, both the attribute and the value
    // are freed by their OsslPtrs.
    OsslPtr<FWP10_ATTR> attr(value ? reinterpret_cast<FWP10_ATTR *>(ASN1_item_new(ASN1_ITEM_rptr(FWP10_ATTR)))
                                   : nullptr);
    if (!attr || !sk_ASN1_TYPE_push(attr->values, value.get()))
        return false;
    value.release(); // the attribute holds it now
    fwasn__set_field(attr->type, OsslPtr<ASN1_OBJECT>(OBJ_nid2obj(nid)));
    // A failed append frees the attribute together with the value it now holds.
    if (!sk_FWP10_ATTR_push(info->attributes, attr.get()))
        return false;
    attr.release(); // the request holds it now
    return true;
}

const char kEncoder[] = "fwEncode_pkcs10_with_extensions";
const char kDecoder[] = "fwDecode_full_pkcs10_with_password";

// The extension request of the list: 1 added, 0 nothing to request, -1
// failure.
int add_extension_request(FWP10_INFO *info, const fwExtensionsList &list)
{
    STACK_OF(X509_EXTENSION) *exts = nullptr;
    // Compose turns the list into the TLS library's extensions through the composer table; a list
    // that composes to nothing leaves exts null, and then no attribute is added.
    if (list.Compose(Get_ExtComposerTable(), &exts) != 0) {
        P10_DEBUG("%s: Failed to encode certificate extensions.", kEncoder);
        return -1;
    }
    if (!exts) {
        P10_DEBUG("%s: Got empty extension list. Will not request extensions in the PKCS#10. ", kEncoder);
        return 0;
    }
    // The stack is placed in a value so the whole-buffer encoder can write its DER.
    ExtensionsValue value(nullptr);
    value.Replace(exts);
    hvBinBuf der;
    if (fwASN_EncodeBuf(value, der, 1) != 0)
        return -1;
    const unsigned char *p = der.Data();
    // The DER is read back as an ANY so the attribute holds the Extensions SEQUENCE as its one
    // value; a parse failure gives null, which add_attribute turns into -1.
    OsslPtr<ASN1_TYPE> any(d2i_ASN1_TYPE(nullptr, &p, static_cast<long>(der.Len())));
    return add_attribute(info, NID_ext_req, std::move(any)) ? 1 : -1;
}

// The request's key: RSA first, then EC on the curve the key information
// names (P-256 when it names none).
fwPKobjPtr<fwPubKey> key_of(X509_PUBKEY *pub)
{
    ASN1_OBJECT *oid = nullptr;
    const unsigned char *bytes = nullptr;
    int len = 0;
    X509_ALGOR *algor = nullptr;
    // The key bits and the algorithm's parameters come from the key information; missing
    // information gives a null key.
    if (!pub || !X509_PUBKEY_get0_param(&oid, &bytes, &len, &algor, pub))
        return nullptr;
    // The key bits are tried as RSA first; if they do not import as a usable RSA key, they are
    // taken as EC.
    fwPKobjPtr<fwPubKey> rsa(fwImportRSAKey(FW_PK_FORMAT_PUBLIC_DER, bytes, len));
    if (rsa && rsa->OK())
        return rsa;
    int ptype = V_ASN1_UNDEF;
    const void *pval = nullptr;
    X509_ALGOR_get0(nullptr, &ptype, &pval, algor);
    // An absent or NULL parameter means P-256; otherwise the curve is read from the parameters,
    // and a 0 result gives a null key.
    int nid = ptype != V_ASN1_UNDEF && ptype != V_ASN1_NULL ? fwx509__curve_of(algor) : NID_X9_62_prime256v1;
    return fwPKobjPtr<fwPubKey>(nid ? fwImportECDSAKey(FW_PK_FORMAT_PUBLIC_DER, bytes, len, nid) : nullptr);
}

void read_attributes(const FWP10_INFO *info, fwCertTemplate &tmpl, hvBinBuf *password)
{
    // Attributes other than the extension request and the challenge password are passed over.
    for (int i = 0; i < sk_FWP10_ATTR_num(info->attributes); ++i) {
        const FWP10_ATTR *attr = sk_FWP10_ATTR_value(info->attributes, i);
        int nid = OBJ_obj2nid(attr->type);
        if (nid == NID_ext_req) {
            for (int j = 0; j < sk_ASN1_TYPE_num(attr->values); ++j) {
                const ASN1_TYPE *value = sk_ASN1_TYPE_value(attr->values, j);
                // Values that are not SEQUENCEs, or that do not decode as Extensions, are skipped
                // without a message; each one that decodes adds its extensions to the template.
                if (value->type != V_ASN1_SEQUENCE)
                    continue;
                ExtensionsValue exts;
                const ASN1_STRING *seq = value->value.sequence;
                if (fwASN_DecodeBuf(exts, reinterpret_cast<const char *>(ASN1_STRING_get0_data(seq)),
                                    ASN1_STRING_length(seq)) != 0)
                    continue;
                fwExtensionsList list;
                // A nonzero result means some extensions were not parsed; those that were are
                // still added.
                if (list.Parse(exts.get(), Get_ExtParserTable()))
                    P10_DEBUG("%s: Not all extensions were parsed.", kDecoder);
                tmpl.AddExtensions(list);
            }
        } else if (nid == NID_pkcs9_challengePassword && password && sk_ASN1_TYPE_num(attr->values) > 0) {
            // Only the first value is read; BOOLEAN, NULL and OBJECT are skipped because their ANY
            // does not hold an ASN1_STRING.
            const ASN1_TYPE *value = sk_ASN1_TYPE_value(attr->values, 0);
            // Any string alternative: its octets as they are.
            if (value->type != V_ASN1_BOOLEAN && value->type != V_ASN1_NULL && value->type != V_ASN1_OBJECT)
                password->Set(ASN1_STRING_get0_data(value->value.asn1_string),
                              static_cast<uint32_t>(ASN1_STRING_length(value->value.asn1_string)));
        }
    }
}

} // namespace

int fwEncode_full_pkcs10_with_password(fwPubKey &key, fwDN &subject, hvBinBuf &out,
                                       fwExtensionsList *extensions, const unsigned char *password,
                                       fw_md_type md)
{
    P10_DEBUG("%s: entering.", kEncoder);
    // The subject must hold a decoded name; an empty fwDN ends here with -1.
    if (!subject.GetName() || !subject.GetName()->get()) {
        P10_DEBUG("%s: Invalid dn.", kEncoder);
        return -1;
    }
    RequestInfo info;
    FWP10_INFO *v = info.get();
    fwasn__set_field(v->subject, fwdn__name_copy(&subject));
    OsslPtr<X509_PUBKEY> pub(fwPubKey2PublicKeyInfo(key));
    // Version 0 is the only PKCS#10 version; a failed copy of the subject, no key information or a
    // failed set gives -1, freeing what was made.
    if (!v->subject || !pub || !ASN1_INTEGER_set(v->version, 0)) {
        P10_DEBUG("%s: no key information", kEncoder);
        return -1;
    }
    fwasn__set_field(v->key, std::move(pub));
    // A list that composes to nothing adds no attribute; only a failure aborts.
    if (extensions && add_extension_request(v, *extensions) < 0)
        return -1;
    if (password) {
        OsslPtr<ASN1_TYPE> any(ASN1_TYPE_new());
        // The password must be NUL-terminated; its bytes up to the NUL are copied into a
        // PrintableString as they are.
        OsslPtr<ASN1_STRING> text(any ? ASN1_STRING_type_new(V_ASN1_PRINTABLESTRING) : nullptr);
        if (!text || !ASN1_STRING_set(text.get(), password,
                                      static_cast<int>(strlen(reinterpret_cast<const char *>(password)))))
            return -1;
        ASN1_TYPE_set(any.get(), V_ASN1_PRINTABLESTRING, text.release()); // the ANY holds it now
        if (!add_attribute(v, NID_pkcs9_challengePassword, std::move(any)))
            return -1;
    }
    // The request info is signed with the same key whose public part it carries, md choosing the
    // digest; the result and out come from fwX509Sign.
    return fwX509Sign(&key, info, md, out);
}

int fwEncode_full_pkcs10(fwPubKey &key, fwDN &subject, hvBinBuf &out, fwExtensionsList *extensions,
                         fw_md_type md)
{
    return fwEncode_full_pkcs10_with_password(key, subject, out, extensions, nullptr, md);
}

int fwEncode_pkcs10_with_extensions(fwPubKey &key, fwDN &subject, hvBinBuf &out, fwExtGN *names,
                                    fw_md_type md)
{
    if (!names)
        return fwEncode_full_pkcs10(key, subject, out, nullptr, md);
    fwExtensionsList list;
    ASN1_OBJECT *san = OBJ_nid2obj(NID_subject_alt_name);
    fwAsnOid oid(san);
    // The flag 0 marks the extension non-critical, and its names are taken from names.
    list.Add(&oid, 0, new fwExtGN(kExtNameSubjectAltNames, names->Names()));
    return fwEncode_full_pkcs10(key, subject, out, &list, md);
}

int fwEncode_pkcs10(fwPubKey &key, fwDN &subject, hvBinBuf &out, fw_md_type md)
{
    return fwEncode_full_pkcs10(key, subject, out, nullptr, md);
}

int fwDecode_full_pkcs10_with_password(const hvBinBuf &der, fwCertTemplate &tmpl, hvBinBuf *password)
{
    P10_DEBUG("%s: entering.", kDecoder);
    fwASN_Signed request;
    // The outer SEQUENCE of info, signature algorithm and signature is decoded first; its tbs
    // holds the request info's bytes, decoded next.
    if (fwASN_DecodeBuf(request, reinterpret_cast<const char *>(der.Data()), static_cast<int>(der.Len())) !=
        0) {
        P10_DEBUG("%s: Error decoding signed buffer", kDecoder);
        return -1;
    }
    RequestInfo info;
    const ASN1_STRING *tbs = request->tbs;
    if (fwASN_DecodeBuf(info, reinterpret_cast<const char *>(ASN1_STRING_get0_data(tbs)),
                        ASN1_STRING_length(tbs)) != 0) {
        P10_DEBUG("%s: Error decoding unsigned buffer", kDecoder);
        return -1;
    }
    // Clearing empties the extensions too, so a reused template asks for
    // nothing this request did not ask.
    tmpl.Clear();
    // From here the template is changed even when a later step fails: a bad key leaves only the
    // subject, and a failed signature check leaves everything read.
    fwDN subject(info->subject);
    tmpl.SetSubject(subject);
    // The key read from the request is the one the signature is checked with below.
    fwPKobjPtr<fwPubKey> key = key_of(info->key);
    if (!key) {
        P10_DEBUG("%s: Error importing public key from request", kDecoder);
        return -1;
    }
    tmpl.SetKey(key.get());
    read_attributes(info.get(), tmpl, password);
    fwAsnOid alg(request->signatureAlgorithm->algorithm);
    // Only an algorithm without a known digest is rejected here; the signature itself is checked
    // next.
    if (MdType_By_SignOID(alg) == FW_SIGN_NO_DIGEST) {
        P10_DEBUG("%s: unsupported signature algorithm", kDecoder);
        return -1;
    }
    // The whole DER is verified with the request's own key, which shows only that the signer holds
    // the matching private key.
    return fw_VerifySigned(tmpl.PubKey(), reinterpret_cast<const char *>(der.Data()),
                           static_cast<int>(der.Len()));
}
