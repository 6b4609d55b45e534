// Keys of PrivateKeyInfo: the algorithms and curves the library has, and
// key octets that are more than one key.
#include <gtest/gtest.h>

#include "trust/p12/p12_test_support.h"

namespace {

// Deleter for unique_ptr, so parsed PrivateKeyInfo structures are freed with
// PKCS8_PRIV_KEY_INFO_free.
struct P8Free {
    void operator()(PKCS8_PRIV_KEY_INFO *info) const { PKCS8_PRIV_KEY_INFO_free(info); }
};
using P8Ptr = std::unique_ptr<PKCS8_PRIV_KEY_INFO, P8Free>;

// d2i advances the local copy p, not der. The result is null when the DER does not parse.
P8Ptr info_of(const Bytes &der)
{
    const unsigned char *p = der.data();
    return P8Ptr(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size())));
}

// The PrivateKeyInfo of a key the tool makes from genpkey arguments.
Bytes tool_pkcs8(const TempDir &dir, const std::string &genpkey_args)
{
    std::string pem = dir.file("key.pem");
    run("openssl genpkey " + genpkey_args + " -out " + pem + " 2>&1");
    return tool_bytes("pkcs8 -topk8 -nocrypt -in " + pem + " -outform DER");
}

} // namespace

TEST(P12Key, SupportedKeysImportAndOthersGiveNull)
{
    TempDir dir;
    struct Case {
        std::string args;
        bool imports;
        int bits;
    };
    // RSA and the named curves P-256 and P-521 import with their bit sizes. An EC key with
    // explicit parameters, secp256k1 and Ed25519 each give null.
    const Case cases[] = {
        {"-algorithm RSA -pkeyopt rsa_keygen_bits:1024", true, 1024},
        {"-algorithm EC -pkeyopt ec_paramgen_curve:P-256", true, 256},
        {"-algorithm EC -pkeyopt ec_paramgen_curve:P-521", true, 521},
        // An EC key without its curve's name in the algorithm.
        {"-algorithm EC -pkeyopt ec_paramgen_curve:P-256 -pkeyopt ec_param_enc:explicit", false, 0},
        {"-algorithm EC -pkeyopt ec_paramgen_curve:secp256k1", false, 0},
        {"-algorithm ED25519", false, 0},
    };
    for (const Case &c : cases) {
        P8Ptr info = info_of(tool_pkcs8(dir, c.args));
        ASSERT_NE(info, nullptr) << c.args;
        fwPubKey *key = fwPubKeyfromPKCS8(info.get());
        EXPECT_EQ(key != nullptr, c.imports) << c.args;
        if (key) {
            // P-521 must report 521 bits, not the 528 of its 66 bytes.
            EXPECT_EQ(key->GetLen(FW_PK_LEN_BITS), c.bits) << c.args;
            EXPECT_TRUE(key->Flags() & FW_PK_FLAG_PRIVATE) << c.args;
        }
        fwFreePubKey(key);
    }
    EXPECT_EQ(fwPubKeyfromPKCS8(nullptr), nullptr);
}

TEST(P12Key, KeyOctetsWithBytesAfterTheKeyAreRefused)
{
    for (const char *name : {"rsa1024", "ec"}) {
        P8Ptr info = info_of(tool_bytes("pkcs8 -topk8 -nocrypt -in " + test_key(name) + " -outform DER"));
        ASSERT_NE(info, nullptr);
        const ASN1_OBJECT *oid = nullptr;
        const unsigned char *octets = nullptr;
        int len = 0;
        const X509_ALGOR *alg = nullptr;
        // These pointers point into info and are not owned here.
        ASSERT_EQ(PKCS8_pkey_get0(&oid, &octets, &len, &alg, info.get()), 1);
        int ptype = 0;
        const void *pval = nullptr;
        // For the EC key the parameter is the curve's OID and must be duplicated. For RSA no
        // parameter is carried over.
        X509_ALGOR_get0(nullptr, &ptype, &pval, alg);
        // One zero byte is appended after the key's own octets.
        Bytes longer(octets, octets + len);
        longer.push_back(0);
        // The set0 call takes ownership of what it is given, so the octets and OIDs are passed as
        // copies.
        auto *copy = static_cast<unsigned char *>(OPENSSL_memdup(longer.data(), longer.size()));
        P8Ptr padded(PKCS8_PRIV_KEY_INFO_new());
        ASSERT_EQ(PKCS8_pkey_set0(padded.get(), OBJ_dup(oid), 0, ptype,
                                  ptype == V_ASN1_OBJECT ? OBJ_dup(static_cast<const ASN1_OBJECT *>(pval))
                                                         : nullptr,
                                  copy, static_cast<int>(longer.size())),
                  1);
        // The unpadded info imports, so the null at 458 comes only from the extra byte.
        fwPubKey *whole = fwPubKeyfromPKCS8(info.get());
        EXPECT_NE(whole, nullptr) << name;
        fwFreePubKey(whole);
        EXPECT_EQ(fwPubKeyfromPKCS8(padded.get()), nullptr) << name;
    }
}

TEST(P12Key, FriendlyNameIsTheLowByteOfEachCharacterUpToAZero)
{
    struct Case {
        int type;
        Bytes value;
        const char *text; // null: no text
    };
    // A BMP string yields the low byte of each two-byte character, copied with no conversion, up
    // to a zero character. An odd last byte adds nothing, and empty gives "". A UTF8String gives
    // null.
    const Case cases[] = {
        {V_ASN1_BMPSTRING, unhex("0067007700370000"), "gw7"},
        {V_ASN1_BMPSTRING, unhex("00c300a4"), "\xc3\xa4"},
        {V_ASN1_BMPSTRING, unhex("0061000000620000"), "a"},
        {V_ASN1_BMPSTRING, unhex("006100"), "a"},
        {V_ASN1_BMPSTRING, {}, ""},
        {V_ASN1_UTF8STRING, unhex("677737"), nullptr},
    };
    for (const Case &c : cases) {
        ASN1_STRING *string = ASN1_STRING_type_new(c.type);
        ASN1_STRING_set(string, c.value.data(), static_cast<int>(c.value.size()));
        ASN1_TYPE *value = ASN1_TYPE_new();
        // The ASN1_TYPE takes the string, so freeing value at 488 frees both.
        ASN1_TYPE_set(value, c.type, string);
        char *text = FriendlyName2str(value);
        if (c.text)
            EXPECT_STREQ(text, c.text) << hex(c.value);
        else
            EXPECT_EQ(text, nullptr) << hex(c.value);
        free(text);
        ASN1_TYPE_free(value);
    }
}
