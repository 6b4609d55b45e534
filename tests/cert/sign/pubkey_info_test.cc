// The SubjectPublicKeyInfo of a key object equals the one the openssl tool
// writes for the same key.
#include <gtest/gtest.h>

#include <openssl/x509.h>

#include "cert/sign/pubkey_info.h"
#include "cert/sign/sign_test_support.h"
#include "support/captured_lines.h"

namespace {

// A key of a kind without a public DER.
class NoDerKey : public fwPubKey_imp_vc {
public:
    int algorithm() override { return FW_PK_ALG_DH; }
    int OK() override { return 1; }
    int Flags() override { return 0x521; }
    const char *ClassName() override { return "NoDerKey"; }
};

TEST(PubKeyInfo, RsaKeysGiveTheToolsInfo)
{
    for (int bits : {1024, 2048}) {
        for (bool priv : {true, false}) {
            SCOPED_TRACE(std::to_string(bits) + (priv ? " private" : " public"));
            KeyPtr key = rsa_key(bits, priv);
            X509_PUBKEY *info = fwPubKey2PublicKeyInfo(*key);
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(hex(der_of(info)),
                      hex(tool_bytes("pkey -in " + key_file(bits) + " -pubout -outform DER")));
            X509_PUBKEY_free(info);
        }
    }
}

TEST(PubKeyInfo, KeyWithoutPublicDerGivesNone)
{
    fwPubKey key(new NoDerKey);
    CapturedLines lines;
    EXPECT_EQ(fwPubKey2PublicKeyInfo(key), nullptr);
    EXPECT_TRUE(lines.has("fwPubKey2PublicKeyInfo: the key gives no public DER"));
}

} // namespace
