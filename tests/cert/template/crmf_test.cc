// Templates to and from the CertTemplate of a CRMF request, checked against
// the TLS library's own CRMF decoder.
#include <gtest/gtest.h>

#include <openssl/crmf.h>

#include "cert/cert_test_support.h"
#include "cert/der/fwasn_codec.h"
#include "cert/ext/ext_test_support.h"
#include "cert/sign/sign_test_support.h"
#include "cert/template/fwCertTemplate.h"
#include "cert/x509/x509_test_support.h"

namespace {

TEST(Crmf, TemplateRoundTrip)
{
    KeyPtr key = rsa_key(1024, false);
    fwCertTemplate tmpl;
    tmpl.SetVersion(3);
    tmpl.SetSerialNum(77);
    tmpl.SetIssuer(fwDN("CN=Test Root,O=Example"));
    tmpl.SetSubject(fwDN("CN=crmf.example.test"));
    tmpl.SetNotBefore(k2030);
    tmpl.SetKey(key.get());
    tmpl.AddExtension(oid_of("2.5.29.19"), 1, new fwBasicConstraint(0, -1));
    fwASN_CertTemplate crmf;
    ASSERT_EQ(tmpl.Prepare_fwASN_CertTemplate(crmf, nullptr), 0);
    hvBinBuf der;
    ASSERT_EQ(fwASN_EncodeBuf(crmf, der, 1), 0);

    // The TLS library reads the same fields under the same tags.
    const unsigned char *p = der.Data();
    OSSL_CRMF_CERTTEMPLATE *theirs = d2i_OSSL_CRMF_CERTTEMPLATE(nullptr, &p, der.Len());
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(ASN1_INTEGER_get(OSSL_CRMF_CERTTEMPLATE_get0_serialNumber(theirs)), 77);
    EXPECT_NE(OSSL_CRMF_CERTTEMPLATE_get0_issuer(theirs), nullptr);
    OSSL_CRMF_CERTTEMPLATE_free(theirs);

    // Read back: everything but the issuer, into a template that held a
    // stale cA=TRUE.
    fwCertTemplate back;
    back.AddExtension(oid_of("2.5.29.19"), 1, new fwBasicConstraint(1, -1));
    ASSERT_EQ(back.Set(crmf), 0);
    EXPECT_EQ(back.Version(), 3);
    int serial = 0;
    EXPECT_EQ(back.SerialNum(serial), 0);
    EXPECT_EQ(serial, 77);
    EXPECT_EQ(back.Issuer(), nullptr);
    EXPECT_STREQ(back.Subject()->GetStr(), "CN=crmf.example.test");
    EXPECT_EQ(back.notBefore(), k2030);
    EXPECT_EQ(back.notAfter(), -1);
    auto *bc = dynamic_cast<fwBasicConstraint *>(back.GetExt(oid_of("2.5.29.19")));
    ASSERT_NE(bc, nullptr);
    EXPECT_EQ(bc->IsCA(), 0);
    EXPECT_EQ(list_oids(back.Extensions()).size(), 1u);
    ASSERT_NE(back.PubKey(), nullptr);
    EXPECT_EQ(fwPubKey_Equal(back.PubKey(), key.get()), 1);
}

TEST(Crmf, KeysByAlgorithm)
{
    const Pki &pki = Pki::get();
    CertPtr rsa_cert = cert_of(pki.root), ec_cert = cert_of(pki.p256), p384_cert = cert_of(pki.p384);
    // The SubjectPublicKeyInfo of each certificate, and one whose RSA bits
    // are no key.
    auto spki_of = [](const Bytes &cert_der) {
        X509Ptr x = x509_of(cert_der);
        unsigned char *der = nullptr;
        int len = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(x.get()), &der);
        Bytes bytes(der, der + len);
        OPENSSL_free(der);
        return bytes;
    };
    Bytes broken = spki_of(pki.root);
    ASSERT_EQ(broken[28], 0x02); // the modulus INTEGER inside the RSAPublicKey
    broken[28] = 0x05;
    struct Case {
        const char *what;
        Bytes spki;
        int root, p256, p384; // MatchCert of each certificate
    } cases[] = {
        {"RSA", spki_of(pki.root), 0, -1, -1},
        {"P-256", spki_of(pki.p256), -1, 0, -1},
        {"P-384 on its own curve", spki_of(pki.p384), -1, -1, 0},
        {"unreadable RSA bits", broken, -1, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fwASN_CertTemplate crmf;
        const unsigned char *p = c.spki.data();
        crmf->publicKey = d2i_X509_PUBKEY(nullptr, &p, static_cast<long>(c.spki.size()));
        ASSERT_NE(crmf->publicKey, nullptr);
        fwCertTemplate tmpl;
        tmpl.Set(crmf);
        EXPECT_EQ(tmpl.MatchCert(rsa_cert.get()), c.root);
        EXPECT_EQ(tmpl.MatchCert(ec_cert.get()), c.p256);
        EXPECT_EQ(tmpl.MatchCert(p384_cert.get()), c.p384);
    }
}

} // namespace
