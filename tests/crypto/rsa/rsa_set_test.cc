// RSA keys in attribute sets: the key's own form with its PKCS#8, the flat
// form of a public key, and what the debug log may show of them.
#include <gtest/gtest.h>

#include <openssl/core_names.h>

#include <functional>
#include <string>

#include "base/set/fwobj.h"
#include "base/util/hvBinBuf.h"
#include "base/util/stream.h"
#include "crypto/crypto_lines_test_support.h"
#include "crypto/pk/fwBN.h"
#include "crypto/rsa/hvrsa.h"
#include "crypto/rsa/rsa_test_support.h"

namespace {

// The set pointers used in these tests are released through fwobj_destroy.
struct SetRelease {
    void operator()(fwset *set) const { fwobj_destroy(set); }
};
using SetPtr = std::unique_ptr<fwset, SetRelease>;

// The third argument of hvRSA_from_buf picks the private or the public form; the caller frees the
// key with EVP_PKEY_free.
EVP_PKEY *tool_evp(int bits, bool priv = true)
{
    const ToolKey &tool = tool_key(bits);
    const Bytes &der = priv ? tool.pkcs1 : tool.rsa_public;
    return hvRSA_from_buf(der.data(), static_cast<int>(der.size()), priv);
}

// Gives empty bytes when hvRSA_to_buf fails, so a failed export compares unequal to any key.
Bytes der_of(EVP_PKEY *key, bool priv)
{
    hvBinBuf buf;
    if (hvRSA_to_buf(key, buf, priv) != 0)
        return {};
    return Bytes(buf.Data(), buf.Data() + buf.Len());
}

TEST(RsaSet, PrivateKeyComesBackWithItsCrtValues)
{
    EVP_PKEY *key = tool_evp(1024);
    SetPtr set(hvRSA_to_set(key));
    ASSERT_NE(set, nullptr);
    // The set's attributes come in this order, at indexes 0 to 2.
    const char *const order[] = {"private", "public", "modulus"};
    for (int i = 0; i < 3; ++i)
        EXPECT_STREQ(fwobj_igetattr(set.get(), i), order[i]);
    EXPECT_GT(fwobj_getbinarylen(fwobj_getobj(set.get(), "private", 0), "pkcs8"), 600);

    EVP_PKEY *back = hvRSA_from_set(set.get());
    ASSERT_NE(back, nullptr);
    // With its pkcs8 member, the set gives back the tool's exact PKCS#1, which includes every CRT
    // value.
    EXPECT_EQ(der_of(back, true), tool_key(1024).pkcs1) << "all CRT values, through pkcs8";
    EVP_PKEY_free(back);

    // Without its pkcs8 the set still gives the key, with n, e and d only.
    fwobj_remove(fwobj_getobj(set.get(), "private", 0), "pkcs8");
    back = hvRSA_from_set(set.get());
    ASSERT_NE(back, nullptr);
    KeyPtr object(new fwPubKey(new hvSRSA_imp(back)));
    // The flags equal those of a full private key from PKCS#1 in DescribesItself.
    EXPECT_EQ(object->Flags(), 0x559);
    EXPECT_EQ(exported(object.get(), FW_PK_FORMAT_PUBLIC_DER), tool_key(1024).rsa_public);
    Bytes digest = counting(1, 20);
    Bytes sig(128);
    // A key with no CRT values still signs, and the tool's public key accepts the signature.
    ASSERT_EQ(object->Sign(FW_PKOP_DIGEST, FW_MD_SHA1, digest.data(), 20, sig.data(), 128), 128);
    KeyPtr pub = tool_key_object(1024, false);
    EXPECT_EQ(pub->Verify(FW_PKOP_DIGEST, FW_MD_SHA1, digest.data(), 20, sig.data(), 128), 0);
    EVP_PKEY_free(key);
}

TEST(RsaSet, PublicKeyHasNoPrivateMember)
{
    EVP_PKEY *key = tool_evp(1024, false);
    SetPtr set(hvRSA_to_set(key));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(fwobj_getobj(set.get(), "private", 0), nullptr);
    // The public exponent is stored as hex text, the 65537 that Herror reports.
    EXPECT_STREQ(fwobj_get(fwobj_getobj(set.get(), "public", 0), "value"), "010001");
    EVP_PKEY *back = hvRSA_from_set(set.get());
    EXPECT_EQ(der_of(back, false), tool_key(1024).rsa_public);
    EVP_PKEY_free(back);
    EVP_PKEY_free(key);
    // A null input gives null in both directions.
    EXPECT_EQ(hvRSA_to_set(nullptr), nullptr);
    EXPECT_EQ(hvRSA_from_set(nullptr), nullptr);
}

TEST(RsaSet, BrokenSetsGiveNoKey)
{
    EVP_PKEY *key = tool_evp(1024);
    struct Case {
        const char *name;
        std::function<void(fwset *)> damage;
        const char *line;
    };
    // Missing modulus and missing private value log a parse error, while a missing public exponent
    // logs that no key was got.
    const Case cases[] = {
        {"no modulus", [](fwset *s) { fwobj_remove(s, "modulus"); }, "hvRSA_from_set: Error parsing key"},
        {"no public exponent", [](fwset *s) { fwobj_remove(s, "public"); },
         "hvRSA_from_set: failed to get rsa"},
        {"private without exponent",
         [](fwset *s) {
             fwset *priv = fwobj_getobj(s, "private", 0);
             fwobj_remove(priv, "pkcs8");
             fwobj_remove(priv, "value");
         },
         "hvRSA_from_set: Error parsing key"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetPtr set(hvRSA_to_set(key));
        // Each case starts from a fresh set without pkcs8, so the damage reaches the path that
        // reads the numbers.
        fwobj_remove(fwobj_getobj(set.get(), "private", 0), "pkcs8");
        c.damage(set.get());
        // The collector is made after the damage, so it holds only the lines from hvRSA_from_set.
        DebugLines lines;
        EXPECT_EQ(hvRSA_from_set(set.get()), nullptr);
        EXPECT_TRUE(lines.has(c.line));
    }

    // A broken pkcs8 falls back to the numbers.
    SetPtr set(hvRSA_to_set(key));
    fwset *priv = fwobj_getobj(set.get(), "private", 0);
    // A short value that is not the key's pkcs8 is logged as an error, and the key is then rebuilt
    // from the numbers.
    fwobj_put(priv, "pkcs8", "300100");
    DebugLines lines;
    EVP_PKEY *back = hvRSA_from_set(set.get());
    EXPECT_NE(back, nullptr);
    EXPECT_TRUE(lines.has("hvRSA_from_set: error reading pkcs8 - continuing"));
    EVP_PKEY_free(back);
    EVP_PKEY_free(key);
}

// The set's pkcs8 is the whole private key: the debug log tells its length,
// never its bytes.
TEST(RsaSet, DebugLogNeverShowsThePrivateKey)
{
    EVP_PKEY *key = tool_evp(1024);
    SetPtr set(hvRSA_to_set(key));
    // The pkcs8 is stored as hex text; more than 1200 characters for a 1024-bit key.
    std::string stored = fwobj_get(fwobj_getobj(set.get(), "private", 0), "pkcs8");
    ASSERT_GT(stored.size(), 1200u);
    DebugLines lines;
    EVP_PKEY *back = hvRSA_from_set(set.get());
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(lines.has("hvRSA_from_set: got rsa from pkcs8"));
    // Each 32-character window at 32-character steps must be absent from the log.
    for (size_t at = 0; at + 32 <= stored.size(); at += 32)
        ASSERT_FALSE(lines.has(stored.substr(at, 32))) << "hex of the key at " << at;
    // The logged length is in bytes: two hex characters per byte.
    EXPECT_TRUE(lines.has("hvRSA_from_set: pkcs8 of " + std::to_string(stored.size() / 2) + " bytes"));
    EVP_PKEY_free(back);
    EVP_PKEY_free(key);
}

TEST(RsaSet, PrivateDerIsHeldSensitive)
{
    EVP_PKEY *key = tool_evp(1024);
    for (int priv : {1, 0}) {
        SCOPED_TRACE(priv);
        hvBinBuf der;
        ASSERT_EQ(hvRSA_to_buf(key, der, priv), 0);
        FwStream dump;
        der.Sprint(&dump, nullptr, 0);
        // Only the private DER prints with a sensitive marker; the public DER does not.
        EXPECT_EQ(std::string(dump.GetBuf()).find("<sensitive") != std::string::npos, priv == 1);
    }
    EVP_PKEY_free(key);
}

} // namespace
