// The certificate list and the chain buffer.
#include "cert/der/fwasn_codec.h"
#include "cert/x509/fwCerts.h"
#include "cert/x509/internal/x509_internal.h"
#include "crypto/util/ossl_owner.h"

ASN1_ITEM_TEMPLATE(FWX509_CERTSEQ) = ASN1_EX_TEMPLATE_TYPE(ASN1_TFLG_SEQUENCE_OF, 0, Certificates, X509)
    ASN1_ITEM_TEMPLATE_END(FWX509_CERTSEQ)

fwCert *fwCerts::GetBySubjectDN(const fwDN &dn) const
{
    for (int i = 0; i < Size(); ++i) {
        fwCert *cert = Get(i);
        if (cert && cert->Subject() && cert->Subject()->Equal(dn) == 1)
            return cert;
    }
    return nullptr;
}

void fwCerts::Fprint(FILE *file, const char *title, fwCertHerrorDetails level, int indent) const
{
    FILE *out = file ? file : stdout;
    std::string p = fwx509__prefix(indent);
    if (title)
        fprintf(out, "%s%s: %d certificates\n", p.c_str(), title, Count());
    else
        fprintf(out, "%s%d certificates\n", p.c_str(), Count());
    for (int i = 0; i < Size(); ++i) {
        if (fwCert *cert = Get(i)) {
            cert->Fprint(out, level, indent + 1);
            fputs("\n", out);
        }
    }
}

void fwCerts::Herror(const char *title, fwCertHerrorDetails level) const
{
    if (!herror__gate())
        return;
    if (title)
        X509_DEBUG("%s: %d certificates", title, Count());
    else
        X509_DEBUG("%d certificates", Count());
    for (int i = 0; i < Size(); ++i)
        if (fwCert *cert = Get(i))
            cert->Herror(level);
}

void fwCerts_ClearAll(fwCerts *certs)
{
    if (certs)
        certs->ClearAll();
}

void fwCerts_Free(fwCerts *certs)
{
    delete certs;
}

int fwCerts_2buf(fwCerts *certs, char *buffer, int size)
{
    if (!certs)
        return -1;
    fwx509__CertSeq seq;
    int taken = 0;
    for (int i = 0; i < certs->Size() && taken < certs->Count(); ++i, ++taken) {
        fwCert *cert = certs->Get(i);
        if (!cert)
            break;
        const unsigned char *der = cert->GetBuf();
        OsslPtr<X509> x(der ? d2i_X509(nullptr, &der, static_cast<long>(cert->BufLen())) : nullptr);
        if (!x || !sk_X509_push(seq.get(), x.get())) {
            X509_DEBUG("fwCerts_2buf: certificate %d does not decode", i);
            return -1;
        }
        x.release(); // the sequence holds it now
    }
    int len = -1;
    if (fwASN_EncodeBuf(seq, buffer, size, len, 1) != 0)
        return -1;
    return len;
}

fwCerts *fwCerts_buf2Certs(const char *buffer, int length)
{
    return fwCerts_buf2Certs_by(buffer, length, fwCert_Decode);
}

fwCerts *fwCerts_buf2Certs_by(const char *buffer, int length, fwCerts_MemberDecoder decode)
{
    if (!buffer || length <= 0)
        return nullptr;
    fwx509__CertSeq seq;
    if (fwASN_DecodeBuf(seq, buffer, length) != 0)
        return nullptr;
    int n = sk_X509_num(seq.get());
    auto *certs = new fwCerts(n);
    for (int i = 0; i < n; ++i) {
        unsigned char *encoded = nullptr;
        int len = i2d_X509(sk_X509_value(seq.get(), i), &encoded);
        OsslBytes<unsigned char> der(encoded);
        // Members are taken up to the size of the work buffer the chain
        // format was made for.
        fwCert *cert =
            len > 0 && len <= 4096 ? decode(reinterpret_cast<const char *>(der.get()), len) : nullptr;
        if (!cert) {
            X509_DEBUG("fwCerts_buf2Certs: member %d is no certificate the library reads", i);
            fwCerts_Free(certs);
            return nullptr;
        }
        certs->Set(i, cert);
    }
    return certs;
}
