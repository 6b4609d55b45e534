// The certificate list and the chain buffer.
#include <climits>
#include <cstring>
#include <vector>

#include "base/util/byte_reader.h"
#include "cert/x509/fwCerts.h"
#include "cert/x509/internal/x509_internal.h"
#include "crypto/util/ossl_owner.h"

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

// The release itself, which fwCertsPtr calls.
void fwCerts_Free(fwCerts *certs)
{
    delete certs;
}

namespace {

// Whether a member may go into the chain buffer. A certificate that decoded
// is written from its kept DER as it is; one whose own decode refused it
// (an unsupported key, say) is still written when its bytes are a
// certificate the TLS library reads, as the buffer's readers decide what
// they take.
bool chain_member_decodes(const fwCert &cert)
{
    if (cert.OK())
        return cert.GetBuf() && cert.BufLen() > 0;
    const unsigned char *der = cert.GetBuf();
    OsslPtr<X509> x(der ? d2i_X509(nullptr, &der, static_cast<long>(cert.BufLen())) : nullptr);
    return x != nullptr;
}

} // namespace

int fwCerts_2buf(fwCerts *certs, char *buffer, int size)
{
    if (!certs)
        return -1;
    // The members' DER is kept from their decode, so the SEQUENCE OF is
    // their bytes behind one header: no member is decoded and encoded
    // again, which cost a key decode each.
    std::vector<const fwCert *> members;
    long content = 0;
    for (int i = 0; i < certs->Size() && static_cast<int>(members.size()) < certs->Count(); ++i) {
        const fwCert *cert = certs->Get(i);
        if (!cert)
            break;
        if (!chain_member_decodes(*cert)) {
            X509_DEBUG("fwCerts_2buf: certificate %d does not decode", i);
            return -1;
        }
        content += static_cast<long>(cert->BufLen());
        if (content > INT_MAX / 2) {
            X509_DEBUG("fwCerts_2buf: the chain of %ld bytes is too long", content);
            return -1;
        }
        members.push_back(cert);
    }
    int len = ASN1_object_size(1, static_cast<int>(content), V_ASN1_SEQUENCE);
    if (len < 0)
        return -1;
    if (!buffer)
        return len;
    if (len > size) {
        X509_DEBUG("fwCerts_2buf: the chain of %d bytes does not fit in %d", len, size);
        return -1;
    }
    unsigned char *out = reinterpret_cast<unsigned char *>(buffer);
    ASN1_put_object(&out, 1, static_cast<int>(content), V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL);
    for (const fwCert *cert : members) {
        memcpy(out, cert->GetBuf(), cert->BufLen());
        out += cert->BufLen();
    }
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
    // The members are found by their DER headers and handed to decode as
    // they are, so each certificate is decoded once, by decode, rather than
    // also into the TLS library's certificates of a whole sequence.
    hvByteReader in = hvreader_over_int(buffer, length);
    const unsigned char *content;
    size_t content_len;
    if (hvreader_take_der(&in, V_ASN1_SEQUENCE | V_ASN1_CONSTRUCTED, &content, &content_len) < 0 ||
        !hvreader_done(&in)) {
        X509_DEBUG("fwCerts_buf2Certs: the buffer is no DER sequence");
        return nullptr;
    }
    std::vector<std::pair<const unsigned char *, size_t>> members;
    hvByteReader walk = hvreader_over(content, content_len);
    while (!hvreader_done(&walk)) {
        const unsigned char *start = walk.at;
        const unsigned char *member_content;
        size_t member_len;
        if (hvreader_take_der(&walk, V_ASN1_SEQUENCE | V_ASN1_CONSTRUCTED, &member_content, &member_len) <
            0) {
            X509_DEBUG("fwCerts_buf2Certs: member %d is no DER sequence", static_cast<int>(members.size()));
            return nullptr;
        }
        members.emplace_back(start, static_cast<size_t>(walk.at - start));
    }
    fwCertsPtr certs(new fwCerts(static_cast<int>(members.size())));
    for (size_t i = 0; i < members.size(); ++i) {
        const auto &[der, len] = members[i];
        // Members are taken up to the size of the work buffer the chain
        // format was made for.
        fwCert *cert =
            len <= 4096 ? decode(reinterpret_cast<const char *>(der), static_cast<int>(len)) : nullptr;
        if (!cert) {
            X509_DEBUG("fwCerts_buf2Certs: member %d is no certificate the library reads",
                       static_cast<int>(i));
            return nullptr;
        }
        certs->Set(static_cast<int>(i), cert);
    }
    return certs.release();
}
