// Certificates, revocation lists and requests that the openssl tool made
// verify with the signer's key, and fail in the ways each kind of damage
// calls for.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cert/sign/sign_test_support.h"
#include "cert/sign/x509_sign.h"
#include "support/captured_lines.h"

namespace {

// Passes the bytes to fw_VerifySigned as a char pointer with an int length.
int verify(fwPubKey *key, const Bytes &der)
{
    return fw_VerifySigned(key, reinterpret_cast<const char *>(der.data()), static_cast<int>(der.size()));
}

struct Made {
    const char *name;
    Bytes der;
};

class VerifySigned : public ::testing::Test {
protected:
    // The tool runs again on every call, so each test gets objects made fresh. All of them are
    // signed with the 2048-bit key.
    std::vector<Made> made()
    {
        return {
            {"certificate sha1", tool_.certificate(2048, "sha1")},
            {"certificate sha256", tool_.certificate(2048, "sha256")},
            {"certificate sha512", tool_.certificate(2048, "sha512")},
            {"crl sha256", tool_.crl(2048, "sha256")},
            {"crl sha384", tool_.crl(2048, "sha384")},
            {"request sha256", tool_.request(2048, "sha256")},
            {"request md5", tool_.request(2048, "md5")},
        };
    }

    ToolObjects tool_;
    // pub_ is the public half of the signing key, and other_ is an unrelated 1024-bit key whose
    // checks must fail at the signature.
    KeyPtr pub_ = rsa_key(2048, false);
    KeyPtr other_ = rsa_key(1024, false);
};

TEST_F(VerifySigned, ToolObjectsVerifyWithTheSignersKeyOnly)
{
    for (const Made &m : made()) {
        SCOPED_TRACE(m.name);
        // The size check guards the access to index 30 in the next test and shows that the tool
        // wrote something.
        ASSERT_GT(m.der.size(), 100u);
        EXPECT_EQ(verify(pub_.get(), m.der), FW_SIGNED_VERIFIED);
        EXPECT_EQ(verify(other_.get(), m.der), FW_SIGNED_BAD_SIGNATURE);
        // With no key, the result is a bad signature and never a success.
        EXPECT_EQ(verify(nullptr, m.der), FW_SIGNED_BAD_SIGNATURE);
    }
}

TEST_F(VerifySigned, DamageGivesItsOwnResult)
{
    // The outer sha256WithRSAEncryption identifier made md2WithRSAEncryption.
    const Bytes sha256_rsa = unhex("06092a864886f70d01010b");
    for (const Made &m : made()) {
        SCOPED_TRACE(m.name);
        Bytes tampered = m.der;
        // Byte 30 lies inside the signed part, so the object still decodes and only the signature
        // check fails.
        tampered[30] ^= 0x01; // inside the signed part
        Bytes extra = m.der;
        extra.push_back(0);
        Bytes cut(m.der.begin(), m.der.end() - 1);
        Bytes md2 = m.der;
        // The search takes the last match of the encoded sha256WithRSAEncryption identifier, which
        // is the outer algorithm after the signed part. Changing its last byte (at[10]) from 0x0b
        // to 0x02 gives md2WithRSAEncryption. Objects made over other digests have no match, so
        // has_sha256 is false for them.
        auto at = std::find_end(md2.begin(), md2.end(), sha256_rsa.begin(), sha256_rsa.end());
        bool has_sha256 = at != md2.end();
        if (has_sha256)
            at[10] = 0x02;

        EXPECT_EQ(verify(pub_.get(), tampered), FW_SIGNED_BAD_SIGNATURE);
        EXPECT_EQ(verify(pub_.get(), extra), FW_SIGNED_UNDECODABLE);
        EXPECT_EQ(verify(pub_.get(), cut), FW_SIGNED_UNDECODABLE);
        if (has_sha256) {
            CapturedLines lines;
            EXPECT_EQ(verify(pub_.get(), md2), FW_SIGNED_UNSUPPORTED);
            EXPECT_TRUE(lines.has("fw_VerifySigned: unsupported algorithm"));
        }
    }
    CapturedLines lines;
    // A null buffer of length zero counts as undecodable, and the call logs the line checked
    // below.
    EXPECT_EQ(fw_VerifySigned(pub_.get(), nullptr, 0), FW_SIGNED_UNDECODABLE);
    EXPECT_TRUE(lines.has("fw_VerifySigned: Failed decoding of signed"));
}

} // namespace
