// The ECDSA paths of signing, verifying and the public key info, run with
// the library's ECDSA key objects on keys the openssl tool and the TLS
// library made, and checked against the tool.
#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <ostream>
#include <string>

#include "base/set/fwobj.h"
#include "cert/asn1/fwutils.h"
#include "cert/der/fwasn_codec.h"
#include "cert/sign/pubkey_info.h"
#include "cert/sign/sign_alg.h"
#include "cert/sign/sign_test_support.h"
#include "cert/sign/x509_sign.h"
#include "crypto/ecdsa/hvECDSA.h"
#include "support/captured_lines.h"

namespace {

// The ECPrivateKey DER of key, or its uncompressed public point.
Bytes ec_key_bytes(EVP_PKEY *key, bool priv)
{
    if (priv) {
        unsigned char *der = nullptr;
        // With a null *der, i2d_PrivateKey allocates the output, which is freed after copying. A
        // length of 0 or less gives empty bytes.
        int len = i2d_PrivateKey(key, &der);
        Bytes bytes(der, der + (len > 0 ? len : 0));
        OPENSSL_free(der);
        return bytes;
    }
    // 200 bytes holds the largest uncompressed point used here: for P-521 that is 1 + 2 × 66 = 133
    // bytes.
    unsigned char point[200];
    size_t len = 0;
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &len) != 1)
        return {};
    return Bytes(point, point + len);
}

// An ECDSA key kind whose set form names no curve.
class CurvelessEcKey : public fwPubKey_imp_vc {
public:
    int algorithm() override { return FW_PK_ALG_ECDSA; }
    int OK() override { return 1; }
    int Flags() override { return 0x150; }
    const char *ClassName() override { return "CurvelessEcKey"; }
    int Export(fwPK_Format format, void *dest, int size) override
    {
        if (format == FW_PK_FORMAT_SET) {
            *static_cast<fwset **>(dest) = fwobj_new("");
            return 0;
        }
        // A one-byte stand-in for a public point: the curve is asked after it.
        if (format != FW_PK_FORMAT_PUBLIC_DER)
            return FW_PK_UNSUPPORTED;
        if (dest && size >= 1)
            *static_cast<unsigned char *>(dest) = 0x04;
        // Returns a length of 1 whether or not a buffer is given, so a length query and the fill
        // that follows both succeed.
        return 1;
    }
};

struct Curve {
    const char *name;
    int nid;
};
// Lets gtest print a parameter as its curve name.
void PrintTo(const Curve &curve, std::ostream *os)
{
    *os << curve.name;
}
const Curve kCurves[] = {{"P-256", NID_X9_62_prime256v1}, {"P-384", NID_secp384r1}, {"P-521", NID_secp521r1}};

const char *kEcDigests[] = {"sha1", "sha256", "sha384", "sha512"};
// Indexed in step with kEcDigests: entry i is the library's type for the digest the tool calls
// kEcDigests[i].
const fw_md_type kEcDigestTypes[] = {FW_MD_SHA1, FW_MD_SHA256, FW_MD_SHA384, FW_MD_SHA512};

class EcKeys : public ::testing::TestWithParam<Curve> {
protected:
    void SetUp() override
    {
        // A new key is made for each test on the parameter's curve.
        pkey_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", GetParam().name);
        ASSERT_NE(pkey_, nullptr);
        key_pem_ = tool_.dir().file("ec.pem");
        FILE *f = fopen(key_pem_.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // No cipher is given, so the PEM key is unencrypted and the tool reads it with -key
        // without a passphrase.
        PEM_write_PrivateKey(f, pkey_, nullptr, nullptr, 0, nullptr, nullptr);
        fclose(f);
    }
    void TearDown() override { EVP_PKEY_free(pkey_); }
    // Imports the key, or only its public point, on the parameter's curve. The caller takes the
    // key and wraps it in KeyPtr.
    fwPubKey *key(bool priv)
    {
        Bytes bytes = ec_key_bytes(pkey_, priv);
        fwPubKey *key = fwImportECDSAKey(priv ? FW_PK_FORMAT_PRIVATE_DER : FW_PK_FORMAT_PUBLIC_DER,
                                         bytes.data(), static_cast<int>(bytes.size()), GetParam().nid);
        EXPECT_NE(key, nullptr);
        return key;
    }
    // With what set to "-x509" the tool writes a self-signed certificate, with "" a request.
    // digest becomes an option such as -sha256.
    Bytes tool_made(const std::string &what, const std::string &digest)
    {
        std::string path = tool_.dir().file("made.der");
        CommandResult r = run("openssl req -new " + what + " -key " + key_pem_ + " -" + digest +
                              " -subj /CN=ec -days 1 -outform DER -out " + path + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        return read_file(path);
    }

    ToolObjects tool_;
    EVP_PKEY *pkey_ = nullptr;
    std::string key_pem_;
};

TEST_P(EcKeys, RequestSignedAgainPassesTheTool)
{
    Bytes req = tool_made("", "sha256");
    fwASN_Signed outer;
    // The tool's request is split into its signed wrapper, and then its to-be-signed part is
    // decoded as ReqInfo. That part is signed again below with each digest.
    ASSERT_EQ(
        fwASN_DecodeBuf(outer, reinterpret_cast<const char *>(req.data()), static_cast<int>(req.size())), 0);
    ReqInfo info;
    ASSERT_EQ(fwASN_DecodeBuf(info, reinterpret_cast<const char *>(outer->tbs->data), outer->tbs->length), 0);
    KeyPtr priv(key(true)), pub(key(false));
    for (size_t i = 0; i < std::size(kEcDigests); ++i) {
        SCOPED_TRACE(kEcDigests[i]);
        hvBinBuf out;
        // Each signature is checked twice: by the tool and by the library's own verifier with the
        // public key.
        ASSERT_EQ(fwX509Sign(priv.get(), info, kEcDigestTypes[i], out), 0);
        std::string path = write_file(tool_.dir(), "signed.der", Bytes(out.Data(), out.Data() + out.Len()));
        CommandResult r = run("openssl req -inform DER -in " + path + " -verify -noout 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("verify OK"), std::string::npos) << r.out;
        EXPECT_EQ(fw_VerifySigned(pub.get(), reinterpret_cast<const char *>(out.Data()),
                                  static_cast<int>(out.Len())),
                  FW_SIGNED_VERIFIED);

        // The ECDSA row, with NULL parameters as for RSA.
        fwASN_Signed value;
        ASSERT_EQ(
            fwASN_DecodeBuf(value, reinterpret_cast<const char *>(out.Data()), static_cast<int>(out.Len())),
            0);
        EXPECT_TRUE(SignOID_By_MD(kEcDigestTypes[i], true)->Is(value->signatureAlgorithm->algorithm));
        EXPECT_EQ(value->signatureAlgorithm->parameter->type, V_ASN1_NULL);

        // The spoiled form signs a DigestInfo: it verifies with neither.
        hvBinBuf bad;
        // invalidX509Sign builds the same structure but signs a DigestInfo. Both the tool and
        // fw_VerifySigned must reject it.
        ASSERT_EQ(invalidX509Sign(priv.get(), info, kEcDigestTypes[i], bad), 0);
        path = write_file(tool_.dir(), "bad.der", Bytes(bad.Data(), bad.Data() + bad.Len()));
        r = run("openssl req -inform DER -in " + path + " -verify -noout 2>&1");
        EXPECT_NE(r.out.find("verify failure"), std::string::npos) << r.out;
        EXPECT_EQ(fw_VerifySigned(pub.get(), reinterpret_cast<const char *>(bad.Data()),
                                  static_cast<int>(bad.Len())),
                  FW_SIGNED_BAD_SIGNATURE);
    }
}

TEST_P(EcKeys, ToolCertificatesAndRequestsVerify)
{
    KeyPtr pub(key(false));
    for (const char *digest : kEcDigests) {
        for (const char *what : {"-x509", ""}) {
            SCOPED_TRACE(std::string(digest) + " " + what);
            Bytes der = tool_made(what, digest);
            EXPECT_EQ(fw_VerifySigned(pub.get(), reinterpret_cast<const char *>(der.data()),
                                      static_cast<int>(der.size())),
                      FW_SIGNED_VERIFIED);
            // One bit of an early byte is flipped. The test expects a bad signature from this, not
            // a decoding failure.
            der[20] ^= 0x01;
            EXPECT_EQ(fw_VerifySigned(pub.get(), reinterpret_cast<const char *>(der.data()),
                                      static_cast<int>(der.size())),
                      FW_SIGNED_BAD_SIGNATURE);
        }
    }
}

TEST_P(EcKeys, PublicKeyInfoNamesTheKeysCurve)
{
    KeyPtr pub(key(false));
    X509_PUBKEY *info = fwPubKey2PublicKeyInfo(*pub);
    ASSERT_NE(info, nullptr);
    // The library's SubjectPublicKeyInfo must match the tool's byte for byte, including how the
    // curve is named.
    EXPECT_EQ(hex(der_of(info)), hex(tool_bytes("pkey -in " + key_pem_ + " -pubout -outform DER")));
    X509_PUBKEY_free(info);
}

TEST(EcKeyCurve, KeyThatNamesNoCurveGivesNoInfo)
{
    fwPubKey key(new CurvelessEcKey);
    CapturedLines lines;
    EXPECT_EQ(fwPubKey2PublicKeyInfo(key), nullptr);
    // The failure is logged with the reason that the key names no curve.
    EXPECT_TRUE(lines.has("fwPubKey2PublicKeyInfo: the key names no curve (0)"));
}

INSTANTIATE_TEST_SUITE_P(Curves, EcKeys, ::testing::ValuesIn(kCurves),
                         [](const ::testing::TestParamInfo<Curve> &info) {
                             // Drops the hyphen, so "P-256" becomes "P256", because gtest test
                             // names cannot hold '-'.
                             return std::string(info.param.name).erase(1, 1);
                         });

} // namespace
