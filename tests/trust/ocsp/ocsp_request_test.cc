/*
 * Checks the OCSP requests that hvOcsp_createRequest builds, through the OcspRequest helper.
 * "openssl ocsp" parses each request's DER, and its text is compared with the CertID the TLS
 * library computes itself and with the nonce handed back. Other tests check fresh nonces, a
 * request with no certificate, and that rejected input leaves the nonce null and the buffer empty.
 */
#include <gtest/gtest.h>

#include <openssl/ocsp.h>

#include <algorithm>
#include <cctype>

#include "trust/ocsp/ocsp_test_support.h"

namespace {

std::string upper(std::string text)
{
    // hex() gives lowercase digits, as the DER search below relies on, but the tool prints
    // uppercase, so expected values go through here; the unsigned char cast keeps toupper defined
    // for high bytes.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

std::string octets_hex(const ASN1_OCTET_STRING *s)
{
    return upper(hex(ASN1_STRING_get0_data(s), static_cast<size_t>(ASN1_STRING_length(s))));
}

// What the tool reads in a request.
std::string request_text(OcspPki &pki, const hvBinBuf &der)
{
    // Every call overwrites the same q.der in the tool's directory.
    std::string path = write_file(pki.tool.dir(), "q.der", Bytes(der.Data(), der.Data() + der.Len()));
    // 2>&1 puts the tool's errors into r.out, so a failure message shows them.
    CommandResult r = run("openssl ocsp -reqin " + path + " -req_text 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
}

} // namespace

// The tool reads the CertID the TLS library computes for the same pair and
// the nonce exactly as handed back; the hash algorithm has no parameters.
TEST(OcspRequest, CarriesTheCertIdAndTheNonceAsSent)
{
    OcspPki &pki = OcspPki::get();
    CertPtr cert = cert_of(pki.good), root = cert_of(pki.root);
    OcspRequest req(cert.get(), root.get());
    ASSERT_NE(req.nonce, nullptr);
    ASSERT_EQ(req.nonce->Len(), 16u);

    X509Ptr x = x509_of(pki.good), ca = x509_of(pki.root);
    // Computed by the TLS library alone with SHA-1, apart from the code under test, as the
    // reference CertID.
    OCSP_CERTID *id = OCSP_cert_to_id(EVP_sha1(), x.get(), ca.get());
    ASN1_OCTET_STRING *name_hash = nullptr, *key_hash = nullptr;
    // The get0 hashes belong to id, so they are read before OCSP_CERTID_free below.
    ASSERT_EQ(OCSP_id_get0_info(&name_hash, nullptr, &key_hash, nullptr, id), 1);
    std::string text = request_text(pki, req.der);
    EXPECT_NE(text.find("Hash Algorithm: sha1"), std::string::npos) << text;
    EXPECT_NE(text.find("Issuer Name Hash: " + octets_hex(name_hash)), std::string::npos) << text;
    EXPECT_NE(text.find("Issuer Key Hash: " + octets_hex(key_hash)), std::string::npos) << text;
    EXPECT_NE(text.find("Serial Number: 1001"), std::string::npos) << text;
    // The tool prints the nonce on its own line under the label; the trailing newline rejects
    // anything after the 16 bytes.
    EXPECT_NE(text.find("OCSP Nonce: \n            " + upper(hex(req.nonce->Data(), 16)) + "\n"),
              std::string::npos)
        << text;
    OCSP_CERTID_free(id);

    std::string der = hex(req.der.Data(), req.der.Len());
    EXPECT_NE(der.find("300706052b0e03021a0414"), std::string::npos) << der;
}

TEST(OcspRequest, EachRequestHasAFreshNonce)
{
    OcspPki &pki = OcspPki::get();
    CertPtr cert = cert_of(pki.good), root = cert_of(pki.root);
    OcspRequest first(cert.get(), root.get()), second(cert.get(), root.get());
    ASSERT_NE(first.nonce, nullptr);
    ASSERT_NE(second.nonce, nullptr);
    // Same certificate pair, so only the nonce can make the DER differ.
    EXPECT_NE(*first.nonce, *second.nonce);
    EXPECT_NE(first.der, second.der);
}

TEST(OcspRequest, WithoutACertificateTheListIsEmpty)
{
    OcspPki &pki = OcspPki::get();
    OcspRequest req(nullptr, nullptr);
    ASSERT_NE(req.nonce, nullptr);
    std::string text = request_text(pki, req.der);
    // No "Certificate ID" block means the request list is empty, yet the nonce is still sent.
    EXPECT_EQ(text.find("Certificate ID"), std::string::npos) << text;
    EXPECT_NE(text.find(upper(hex(req.nonce->Data(), 16))), std::string::npos) << text;
}

TEST(OcspRequest, BadInputLeavesNoNonce)
{
    OcspPki &pki = OcspPki::get();
    CertPtr cert = cert_of(pki.good), root = cert_of(pki.root);
    hvBinBuf der;
    // Seeded with a non-null dummy so the test can see the call reset it; it is never
    // dereferenced.
    hvBinBuf *nonce = reinterpret_cast<hvBinBuf *>(&der);
    EXPECT_EQ(hvOcsp_createRequest(cert.get(), root.get(), 0, nullptr, nullptr, &nonce), -1000);
    EXPECT_EQ(nonce, nullptr);
    nonce = reinterpret_cast<hvBinBuf *>(&der);
    // A null issuer is refused the same way, and the given buffer stays empty.
    EXPECT_EQ(hvOcsp_createRequest(cert.get(), nullptr, 0, nullptr, &der, &nonce), -1000);
    EXPECT_EQ(nonce, nullptr);
    EXPECT_TRUE(der.IsEmpty());
}
