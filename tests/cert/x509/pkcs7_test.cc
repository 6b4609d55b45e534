// The certificate-and-CRL bundle against the openssl tool's bundles.
#include <gtest/gtest.h>

#include "cert/cert_test_support.h"
#include "cert/x509/fwPKCS7.h"
#include "cert/x509/x509_test_support.h"

namespace {

// Sizes first with a null buffer and 0 capacity, then writes. An empty result means sizing failed
// or gave a nonpositive length.
Bytes bundle_of(fwCerts *certs, fwCRLs *crls)
{
    int len = -1;
    if (fwCertCRL2PKCS7(certs, crls, nullptr, 0, len) != 0 || len <= 0)
        return {};
    Bytes out(static_cast<size_t>(len));
    int written = -1;
    EXPECT_EQ(fwCertCRL2PKCS7(certs, crls, reinterpret_cast<const char *>(out.data()), len, written), 0);
    EXPECT_EQ(written, len);
    return out;
}

// Returns 0 when the bundle is read and -1 when it is refused.
int read_bundle(const Bytes &der, fwCerts *certs, fwCRLs *crls)
{
    return fwPKCS72CertCRL(reinterpret_cast<const char *>(der.data()), static_cast<unsigned>(der.size()),
                           certs, crls);
}

TEST(Pkcs7, WritesWhatTheToolWrites)
{
    const Pki &pki = Pki::get();
    fwCerts certs(0);
    certs.Add(new fwCert(pki.root.data(), static_cast<unsigned>(pki.root.size())));
    certs.Add(new fwCert(pki.p256.data(), static_cast<unsigned>(pki.p256.size())));
    Bytes ours = bundle_of(&certs, nullptr);
    // The openssl tool's certificate-only bundle, holding the same two certificates in the same
    // order, must match byte for byte.
    Bytes tool = tool_bytes("crl2pkcs7 -nocrl -certfile " + pki.root_pem + " -certfile " + pki.p256_pem +
                            " -outform DER");
    ASSERT_FALSE(tool.empty());
    EXPECT_EQ(hex(ours), hex(tool));

    int len = -1;
    // Room for one byte less than the bundle is refused with -1.
    EXPECT_EQ(fwCertCRL2PKCS7(&certs, nullptr, reinterpret_cast<const char *>(ours.data()),
                              static_cast<unsigned>(ours.size() - 1), len),
              -1);
}

TEST(Pkcs7, ReadsCertificatesAndCrls)
{
    const Pki &pki = Pki::get();
    ToolCerts tool;
    // A CRL from the P-256 CA with one entry for serial 05, which IsEntryExist(5) checks below.
    Bytes crl_der = tool.crl(pki.p256_pem, test_key("ec"), {{"05", "300102000000Z"}}, {}, "300101000000Z",
                             "300201000000Z");
    fwCerts certs(0);
    certs.Add(new fwCert(pki.leaf.data(), static_cast<unsigned>(pki.leaf.size())));
    certs.Add(new fwCert(pki.p256.data(), static_cast<unsigned>(pki.p256.size())));
    fwCRLs crls(0);
    crls.Add(new fwCRL(crl_der.data(), static_cast<unsigned>(crl_der.size())));
    Bytes bundle = bundle_of(&certs, &crls);
    ASSERT_FALSE(bundle.empty());

    fwCerts read_certs(0);
    fwCRLs read_crls(0);
    ASSERT_EQ(read_bundle(bundle, &read_certs, &read_crls), 0);
    ASSERT_EQ(read_certs.Count(), 2);
    // The certificates come back in the order they were written.
    EXPECT_TRUE(*read_certs.Get(0) == *certs.Get(0));
    EXPECT_TRUE(*read_certs.Get(1) == *certs.Get(1));
    ASSERT_EQ(read_crls.Count(), 1);
    EXPECT_EQ(read_crls.Get(0)->IsEntryExist(5), 1);

    // Without a CRL list only the certificates are taken.
    fwCerts only_certs(0);
    EXPECT_EQ(read_bundle(bundle, &only_certs, nullptr), 0);
    EXPECT_EQ(only_certs.Count(), 2);

    // The tool's certificate sequence reads the same way.
    std::string chain =
        tool.dir().write("chain.pem", command_output("cat " + pki.root_pem + " " + pki.p256_pem));
    // nseq writes a certificate sequence as PEM. sed strips the armour lines and base64 -d yields
    // the DER, which the reader accepts like a bundle.
    Bytes nseq = tool_bytes("nseq -toseq -in " + chain + " | sed '/-----/d' | openssl base64 -d");
    fwCerts from_nseq(0);
    ASSERT_EQ(read_bundle(nseq, &from_nseq, nullptr), 0);
    ASSERT_EQ(from_nseq.Count(), 2);
    EXPECT_EQ(hex(from_nseq.Get(1)->GetBuf(), from_nseq.Get(1)->BufLen()), hex(pki.p256));
}

TEST(Pkcs7, RefusesOtherContent)
{
    struct Case {
        const char *what;
        const char *der;
    } cases[] = {
        {"data content", "300b06092a864886f70d010701"},
        {"a certificate sequence without certificates", "300b06096086480186f8420205"},
        {"not DER", "3003020100"},
        {"a byte after the bundle", "300b06092a864886f70d01070100"},
    };
    // Every refused input returns -1 and leaves the certificate list empty.
    for (const Case &c : cases) {
        fwCerts certs(0);
        EXPECT_EQ(read_bundle(unhex(c.der), &certs, nullptr), -1) << c.what;
        EXPECT_EQ(certs.Count(), 0) << c.what;
    }
}

} // namespace
