// Reading and writing the certificate-and-CRL bundle.
#include <openssl/pkcs7.h>

#include "cert/der/fwasn_codec.h"
#include "cert/x509/fwPKCS7.h"
#include "cert/x509/internal/x509_internal.h"
#include "crypto/util/ossl_owner.h"

namespace {

// Wraps the library's PKCS#7 structure as a value that fwASN_DecodeBuf and fwASN_EncodeBuf read
// and write. Its printout is empty.
class ContentInfo : public fwAsnValue<ContentInfo, PKCS7> {
public:
    using fwAsnValue::fwAsnValue;
    static constexpr const char *kTypeName = "ContentInfo";
    static const ASN1_ITEM *Item() { return ASN1_ITEM_rptr(PKCS7); }
    void PrintValue(fwAsnPrinter &, int) const override {}
};

// The same wrapping for the certificate sequence, so that a buffer whose outer type names it can
// be decoded a second time in that shape.
class CertSequence : public fwAsnValue<CertSequence, NETSCAPE_CERT_SEQUENCE> {
public:
    using fwAsnValue::fwAsnValue;
    static constexpr const char *kTypeName = "CertificateSequence";
    static const ASN1_ITEM *Item() { return ASN1_ITEM_rptr(NETSCAPE_CERT_SEQUENCE); }
    void PrintValue(fwAsnPrinter &, int) const override {}
};

// The DER of a member as a new object of the library.
template <class Obj, class Member>
Obj *object_of(Member *member, int (*i2d)(const Member *, unsigned char **))
{
    unsigned char *encoded = nullptr;
    // If encoding fails, the length is 0 and the new object is built from no bytes. It is still
    // added, which matches the header's rule that members are appended whether or not they are OK.
    int len = i2d(member, &encoded);
    OsslBytes<unsigned char> der(encoded);
    return new Obj(der.get(), len > 0 ? static_cast<unsigned>(len) : 0);
}

void add_certs(STACK_OF(X509) * members, fwCerts *certs)
{
    // Members are appended in stack order, and each list takes over the new object's reference.
    for (int i = 0; i < sk_X509_num(members); ++i)
        certs->Add(object_of<fwCert>(sk_X509_value(members, i), i2d_X509));
}

} // namespace

int fwPKCS72CertCRL(const char *buffer, unsigned length, fwCerts *certs, fwCRLs *crls)
{
    ContentInfo info;
    // The decoder takes an int length, so lengths above INT_MAX are refused together with null or
    // empty buffers.
    if (!buffer || length == 0 || length > 0x7fffffffu ||
        fwASN_DecodeBuf(info, buffer, static_cast<int>(length)) != 0) {
        X509_DEBUG("fwPKCS72CertCRL: Error decoding");
        return -1;
    }
    PKCS7 *p7 = info.get();
    switch (OBJ_obj2nid(p7->type)) {
    case NID_netscape_cert_sequence: {
        // The same outer shape, read again as the sequence it names.
        CertSequence seq;
        // The buffer is decoded again as a certificate sequence. A sequence without certificates
        // gives -1.
        if (fwASN_DecodeBuf(seq, buffer, static_cast<int>(length)) != 0 || !seq->certs)
            return -1;
        if (certs)
            add_certs(seq->certs, certs);
        return 0;
    }
    case NID_pkcs7_signed:
        // A signed-data without a body ends at "Not a signed data" with -1.
        if (!p7->d.sign)
            break;
        if (certs && p7->d.sign->cert) {
            X509_DEBUG("%d certificates", sk_X509_num(p7->d.sign->cert));
            add_certs(p7->d.sign->cert, certs);
        }
        if (crls && p7->d.sign->crl) {
            X509_DEBUG("%d CRLs", sk_X509_CRL_num(p7->d.sign->crl));
            for (int i = 0; i < sk_X509_CRL_num(p7->d.sign->crl); ++i)
                crls->Add(object_of<fwCRL>(sk_X509_CRL_value(p7->d.sign->crl, i), i2d_X509_CRL));
        }
        return 0;
    default:
        break;
    }
    X509_DEBUG("fwPKCS72CertCRL: Not a signed data");
    return -1;
}

int fwCertCRL2PKCS7(fwCerts *certs, fwCRLs *crls, const char *buffer, unsigned size, int &length)
{
    // After Replace, info owns p7 and everything attached to it, so every early return frees what
    // has been built so far.
    ContentInfo info(nullptr);
    PKCS7 *p7 = PKCS7_new();
    info.Replace(p7);
    PKCS7_SIGNED *sd = p7 ? PKCS7_SIGNED_new() : nullptr;
    if (!sd)
        return -1;
    p7->type = OBJ_nid2obj(NID_pkcs7_signed);
    p7->d.sign = sd;
    // The inner content is typed as data but left empty, so the bundle carries certificates and
    // CRLs without signing anything.
    sd->contents->type = OBJ_nid2obj(NID_pkcs7_data);
    if (!ASN1_INTEGER_set(sd->version, 1))
        return -1;
    // A null or empty list leaves the certificate field absent from the encoding.
    if (certs && certs->Count() > 0) {
        sd->cert = sk_X509_new_null();
        // Empty slots and members without DER are skipped. One member that the TLS library cannot
        // read, or one push that fails, makes the whole write fail with -1.
        for (int i = 0; sd->cert && i < certs->Size(); ++i) {
            const fwCert *cert = certs->Get(i);
            const unsigned char *der = cert ? cert->GetBuf() : nullptr;
            if (!der)
                continue;
            OsslPtr<X509> x(d2i_X509(nullptr, &der, static_cast<long>(cert->BufLen())));
            if (!x || !sk_X509_push(sd->cert, x.get()))
                return -1;
            x.release(); // the signed data holds it now
        }
    }
    if (crls && crls->Count() > 0) {
        sd->crl = sk_X509_CRL_new_null();
        for (int i = 0; sd->crl && i < crls->Size(); ++i) {
            const fwCRL *crl = crls->Get(i);
            const unsigned char *der = crl ? crl->GetBuf() : nullptr;
            if (!der)
                continue;
            OsslPtr<X509_CRL> x(d2i_X509_CRL(nullptr, &der, static_cast<long>(crl->BufLen())));
            if (!x || !sk_X509_CRL_push(sd->crl, x.get()))
                return -1;
            x.release(); // the signed data holds it now
        }
    }
    // A size above INT_MAX is capped to fit the encoder's int parameter.
    return fwASN_EncodeBuf(info, const_cast<char *>(buffer),
                           static_cast<int>(size > 0x7fffffffu ? 0x7fffffffu : size), length, 1);
}
