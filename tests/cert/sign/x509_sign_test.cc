// Signing into a Signed and verifying it: the request info of a request the
// openssl tool made, signed again by the library, passes the tool's check
// for every digest; spoiled signatures and the refusals of the signer.
#include <gtest/gtest.h>

#include <openssl/x509.h>

#include <string>

#include "cert/asn1/fwutils.h"
#include "cert/der/fwasn_codec.h"
#include "cert/ext/ext_test_support.h"
#include "cert/sign/sign_alg.h"
#include "cert/sign/sign_test_support.h"
#include "cert/sign/x509_sign.h"
#include "support/captured_lines.h"

namespace {

// A key of a kind and capabilities chosen by the test, which cannot sign
// anything (Sign answers "not implemented").
class OddKey : public fwPubKey_imp_vc {
public:
    OddKey(int kind, int flags) : kind_(kind), flags_(flags) {}
    int algorithm() override { return kind_; }
    int OK() override { return 1; }
    int Flags() override { return flags_; }
    const char *ClassName() override { return "OddKey"; }

private:
    int kind_, flags_;
};

const char *kDigests[] = {"md5", "sha1", "sha256", "sha384", "sha512"};
const fw_md_type kDigestTypes[] = {FW_MD_MD5, FW_MD_SHA1, FW_MD_SHA256, FW_MD_SHA384, FW_MD_SHA512};

class X509Sign : public ::testing::Test {
protected:
    // The request info of a request the tool made with the 2048-bit key.
    void SetUp() override
    {
        Bytes req = tool_.request(2048, "sha256");
        fwASN_Signed outer;
        ASSERT_EQ(
            fwASN_DecodeBuf(outer, reinterpret_cast<const char *>(req.data()), static_cast<int>(req.size())),
            0);
        ASSERT_EQ(
            fwASN_DecodeBuf(info_, reinterpret_cast<const char *>(outer->tbs->data), outer->tbs->length), 0);
    }
    // The tool's verdict on a request in DER.
    CommandResult tool_verify(const hvBinBuf &req)
    {
        std::string path = write_file(tool_.dir(), "signed.der", Bytes(req.Data(), req.Data() + req.Len()));
        return run("openssl req -inform DER -in " + path + " -verify -noout 2>&1");
    }

    ToolObjects tool_;
    ReqInfo info_;
    KeyPtr priv_ = rsa_key(2048);
    KeyPtr pub_ = rsa_key(2048, false);
};

TEST_F(X509Sign, RequestSignedAgainPassesTheToolForEveryDigest)
{
    for (size_t i = 0; i < std::size(kDigests); ++i) {
        SCOPED_TRACE(kDigests[i]);
        hvBinBuf out;
        ASSERT_EQ(fwX509Sign(priv_.get(), info_, kDigestTypes[i], out), 0);
        CommandResult r = tool_verify(out);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("verify OK"), std::string::npos) << r.out;
        EXPECT_EQ(fw_VerifySigned(pub_.get(), reinterpret_cast<const char *>(out.Data()),
                                  static_cast<int>(out.Len())),
                  FW_SIGNED_VERIFIED);

        // The algorithm of the row, with NULL parameters.
        fwASN_Signed signed_value;
        ASSERT_EQ(fwASN_DecodeBuf(signed_value, reinterpret_cast<const char *>(out.Data()),
                                  static_cast<int>(out.Len())),
                  0);
        const X509_ALGOR *alg = signed_value->signatureAlgorithm;
        EXPECT_EQ(dotted(alg->algorithm), dotted(SignOID_By_MD(kDigestTypes[i], false)->get()));
        ASSERT_NE(alg->parameter, nullptr);
        EXPECT_EQ(alg->parameter->type, V_ASN1_NULL);
    }
}

TEST_F(X509Sign, SpoiledSignatureFailsBothChecks)
{
    for (size_t i = 0; i < std::size(kDigests); ++i) {
        SCOPED_TRACE(kDigests[i]);
        hvBinBuf good, bad;
        ASSERT_EQ(fwX509Sign(priv_.get(), info_, kDigestTypes[i], good), 0);
        ASSERT_EQ(invalidX509Sign(priv_.get(), info_, kDigestTypes[i], bad), 0);
        // Only the last byte differs, by one.
        ASSERT_EQ(good.Len(), bad.Len());
        EXPECT_EQ(Bytes(good.Data(), good.Data() + good.Len() - 1),
                  Bytes(bad.Data(), bad.Data() + bad.Len() - 1));
        EXPECT_EQ(static_cast<unsigned char>(good.Data()[good.Len() - 1] + 1), bad.Data()[bad.Len() - 1]);
        CommandResult r = tool_verify(bad);
        EXPECT_EQ(r.out.find("verify OK"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("verify failure"), std::string::npos) << r.out;
        EXPECT_EQ(fw_VerifySigned(pub_.get(), reinterpret_cast<const char *>(bad.Data()),
                                  static_cast<int>(bad.Len())),
                  FW_SIGNED_BAD_SIGNATURE);
    }
}

TEST_F(X509Sign, SignatureEndingInZeroBytesKeepsThem)
{
    // Find a value whose signature ends in a zero byte: an encoder that
    // counts bits from the last non-zero byte would cut it off.
    KeyPtr priv = rsa_key(1024);
    KeyPtr pub = rsa_key(1024, false);
    fwAsnInt value;
    bool found = false;
    for (long n = 0; n < 5000 && !found; ++n) {
        ASN1_INTEGER_set(value.get(), n);
        hvBinBuf der;
        ASSERT_EQ(fwASN_EncodeBuf(value, der, 1), 0);
        unsigned char digest[HV_MD_MAX_SIZE], sig[128];
        int len = hv_md_hashbuf(der.Data(), der.Len(), digest, sizeof digest, FW_MD_SHA256);
        ASSERT_EQ(priv->Sign(FW_PKOP_DIGEST_2, FW_MD_SHA256, digest, len, sig, sizeof sig), 128);
        found = sig[127] == 0;
    }
    ASSERT_TRUE(found);
    hvBinBuf out;
    ASSERT_EQ(fwX509Sign(priv.get(), value, FW_MD_SHA256, out), 0);
    fwASN_Signed signed_value;
    ASSERT_EQ(fwASN_DecodeBuf(signed_value, reinterpret_cast<const char *>(out.Data()),
                              static_cast<int>(out.Len())),
              0);
    EXPECT_EQ(signed_value->signature->length, 128);
    EXPECT_EQ(
        fw_VerifySigned(pub.get(), reinterpret_cast<const char *>(out.Data()), static_cast<int>(out.Len())),
        FW_SIGNED_VERIFIED);
}

TEST_F(X509Sign, RefusalsNameTheirCause)
{
    fwPubKey dh(new OddKey(FW_PK_ALG_DH, 0x521));
    fwPubKey unable(new OddKey(FW_PK_ALG_RSA, FW_PK_FLAG_SIGN));
    struct Case {
        const char *name;
        fwPubKey *key;
        fw_md_type md;
        int rc;
        const char *line;
    } cases[] = {
        {"no key", nullptr, FW_MD_SHA256, -1, "fwX509Sign: no key"},
        {"DH key", &dh, FW_MD_SHA256, -1, "fwX509Sign: curretnly work only for RSA and ECDSA (1)"},
        {"public key", pub_.get(), FW_MD_SHA256, -1, "fwX509Sign: Key cannot sign (flags = 150)"},
        {"MD4", priv_.get(), FW_MD_MD4, -1, "fwX509Sign: Cannot find sign OID (0)"},
        {"SHA-512/256", priv_.get(), FW_MD_SHA512_256, -1, "fwX509Sign: Cannot find sign OID (8)"},
        {"key that fails", &unable, FW_MD_SHA256, FW_PK_UNSUPPORTED,
         "fwX509Sign: the key gives no signature size"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CapturedLines lines;
        hvBinBuf out;
        EXPECT_EQ(fwX509Sign(c.key, info_, c.md, out), c.rc);
        EXPECT_TRUE(lines.has(c.line));
        EXPECT_TRUE(out.IsEmpty());
    }
    // A value that cannot be encoded is refused with the encoder's result.
    ReqInfo empty;
    empty.Replace(nullptr);
    CapturedLines lines;
    hvBinBuf out;
    EXPECT_EQ(invalidX509Sign(priv_.get(), empty, FW_MD_SHA256, out), -1);
    EXPECT_TRUE(lines.has("invalidX509Sign: cannot encode the value to sign"));
}

} // namespace
