// A signed object keeps its DER, reads certificates and CRLs as DER or as
// PEM in the strict layout (LF or CRLF line ends), and records why it
// failed.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "cert/asn1/fwutils.h"
#include "cert/sign/sign_test_support.h"
#include "cert/sign/x509_sign.h"
#include "cert/signed/fwSigned.h"

namespace {

// A signed object over bytes that releases itself.
struct SignedRelease {
    // Hands the object to fwFreeSigned rather than delete, so every SignedPtr is released through
    // the library's own free routine.
    void operator()(fwSigned *obj) const { fwFreeSigned(obj); }
};
using SignedPtr = std::unique_ptr<fwSigned, SignedRelease>;

// Each call builds a fresh object over the string's bytes, so an error recorded for one case
// cannot carry into the next.
SignedPtr signed_of(const std::string &bytes)
{
    return SignedPtr(new fwSigned(reinterpret_cast<const unsigned char *>(bytes.data()),
                                  static_cast<unsigned>(bytes.size())));
}

// The range constructor keeps zero bytes, so DER with embedded zeros survives the trip into a
// std::string.
std::string text_of(const Bytes &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Puts a carriage return before each line feed, so two LF-ended lines become two CRLF-ended lines;
// the input must hold bare line feeds only, as an existing CRLF would turn into CR CR LF.
std::string crlf(const std::string &lf)
{
    std::string out;
    for (char c : lf) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// The hex of the bytes the object kept; comparing it with the DER shows that PEM input is kept as
// its decoded DER, not as text.
std::string kept(const fwSigned &obj)
{
    return hex(obj.GetBuf(), obj.BufLen());
}

class SignedDecode : public ::testing::Test {
protected:
    void SetUp() override
    {
        cert_ = tool_.certificate(2048, "sha256");
        std::string path = write_file(tool_.dir(), "cert.der", cert_);
        cert_pem_ = text_of(tool_bytes("x509 -inform DER -in " + path));
        crl_ = tool_.crl(2048, "sha256");
        path = write_file(tool_.dir(), "crl.der", crl_);
        crl_pem_ = text_of(tool_bytes("crl -inform DER -in " + path));
        // rfind at position 0 is a starts-with test; the failure test relies on this 28-character
        // header line ending in a bare line feed.
        ASSERT_EQ(cert_pem_.rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u);
        ASSERT_EQ(crl_pem_.rfind("-----BEGIN X509 CRL-----\n", 0), 0u);
    }

    ToolObjects tool_;
    Bytes cert_, crl_;
    std::string cert_pem_, crl_pem_;
};

TEST_F(SignedDecode, DerAndPemGiveTheSameDer)
{
    struct Case {
        const char *name;
        std::string given;
        // A reference into the fixture, which outlives the cases array.
        const Bytes &der;
    } cases[] = {
        {"certificate DER", text_of(cert_), cert_},
        {"certificate PEM LF", cert_pem_, cert_},
        {"certificate PEM CRLF", crlf(cert_pem_), cert_},
        {"CRL DER", text_of(crl_), crl_},
        {"CRL PEM LF", crl_pem_, crl_},
        {"CRL PEM CRLF", crlf(crl_pem_), crl_},
    };
    // The checks below expect this public key to verify both the tool's certificate and its CRL.
    KeyPtr pub = rsa_key(2048, false);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SignedPtr obj = signed_of(c.given);
        fwASN_Signed value;
        // Success means a 0 return, OK() true and an empty error text.
        EXPECT_EQ(obj->DecodeBuf(value), 0);
        EXPECT_TRUE(obj->OK());
        EXPECT_EQ(obj->Error().length(), 0);
        EXPECT_EQ(kept(*obj), hex(c.der));
        EXPECT_EQ(obj->VerifySig(pub.get()), FW_SIGNED_VERIFIED);
    }
}

TEST_F(SignedDecode, FailuresRecordTheirText)
{
    const std::string both = "Error decoding buffer after trying both DER and Base64 formats";
    // The same body in lines of 76 characters.
    std::string body = cert_pem_.substr(28, cert_pem_.find("-----END") - 28);
    // The body runs from after the 28-character header up to the footer; with its line feeds
    // dropped and rewrapped every 76 characters, it is the same base64 in a layout the strict
    // reader refuses.
    std::string joined;
    for (char c : body)
        if (c != '\n')
            joined += c;
    std::string long_lines = "-----BEGIN CERTIFICATE-----\n";
    for (size_t i = 0; i < joined.size(); i += 76)
        long_lines += joined.substr(i, 76) + "\n";
    long_lines += "-----END CERTIFICATE-----\n";
    // A fixed seed makes the 300 noise bytes the same on every run; the cast keeps the low byte of
    // each draw.
    std::mt19937 rng(7);
    std::string noise(300, '\0');
    for (char &c : noise)
        c = static_cast<char>(rng());
    std::string tampered_tail = cert_pem_ + "xyz";

    struct Case {
        const char *name;
        std::string given;
        std::string error;
    } cases[] = {
        {"lines of 76", long_lines, both},
        {"random bytes", noise, both},
        {"line end and three characters after the footer", tampered_tail, both},
        {"header not at the top", "\n" + cert_pem_, both},
        {"PEM of no DER value", "-----BEGIN CERTIFICATE-----\naGVsbG8gd29ybGQ=\n-----END CERTIFICATE-----\n",
         "Error Decoding DER buffer after Base64 conversion."},
        {"DER with an extra byte", text_of(cert_) + '\0', both},
    };
    // Every case except the one whose base64 decodes fails with the text saying both readings were
    // tried.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SignedPtr obj = signed_of(c.given);
        fwASN_Signed value;
        EXPECT_EQ(obj->DecodeBuf(value), -1);
        EXPECT_FALSE(obj->OK());
        EXPECT_STREQ(obj->Error().getstr(), c.error.c_str());
    }

    // No bytes at all.
    SignedPtr empties[] = {SignedPtr(new fwSigned(nullptr, 10)), SignedPtr(new fwSigned(cert_.data(), 0))};
    // Null data with a length, and real data with length 0, both count as empty at construction:
    // no buffer is kept and decoding still fails.
    for (SignedPtr &obj : empties) {
        EXPECT_FALSE(obj->OK());
        EXPECT_STREQ(obj->Error().getstr(), "Empty data");
        EXPECT_EQ(obj->GetBuf(), nullptr);
        fwASN_Signed value;
        EXPECT_EQ(obj->DecodeBuf(value), -1);
    }
}

// A successful decode does not clear an error set before it: the 0 return comes with OK() false
// and the earlier text.
TEST_F(SignedDecode, ErrorsAreSticky)
{
    SignedPtr obj = signed_of(text_of(cert_));
    obj->SetError("checked and refused");
    fwASN_Signed value;
    EXPECT_EQ(obj->DecodeBuf(value), 0);
    EXPECT_FALSE(obj->OK());
    EXPECT_STREQ(obj->Error().getstr(), "checked and refused");
}

TEST(SignedObject, EmptyObjectAndUnhandledExtension)
{
    fwSigned obj;
    EXPECT_TRUE(obj.OK());
    EXPECT_EQ(obj.GetBuf(), nullptr);
    EXPECT_EQ(obj.BufLen(), 0u);
    EXPECT_EQ(obj.UnhandledCritExt(), nullptr);

    // SetUnhandledExt stores a copy, at a different address with an equal value, and nullptr
    // clears it.
    fwAsnOid oid;
    ASSERT_TRUE(oid.SetDotted("2.5.29.99"));
    obj.SetUnhandledExt(&oid);
    ASSERT_NE(obj.UnhandledCritExt(), nullptr);
    EXPECT_NE(obj.UnhandledCritExt(), &oid);
    EXPECT_TRUE(*obj.UnhandledCritExt() == oid);
    obj.SetUnhandledExt(nullptr);
    EXPECT_EQ(obj.UnhandledCritExt(), nullptr);
}

} // namespace
