// The signature-algorithm table: which identifier a digest and key kind
// give, and what each identifier gives back.
#include <gtest/gtest.h>

#include <openssl/objects.h>

#include <string>

#include "cert/sign/sign_alg.h"
#include "crypto/pk/fwPubKey.h"

namespace {

// Gives the numeric dotted form of an identifier, or "none" for a null pointer, so a missing table
// row compares as plain text.
std::string dotted(const fwAsnOid *oid)
{
    if (!oid)
        return "none";
    char text[80];
    OBJ_obj2txt(text, sizeof text, oid->get(), 1);
    return text;
}

// Each case pairs a digest with a key kind, where the flag means ECDSA rather than RSA. MD4 with
// RSA, MD5 with ECDSA, and SHA-512/256 with either kind have no row, so the lookup returns null
// and dotted() gives "none".
TEST(SignAlg, DigestAndKindGiveTheFirstMatchingRow)
{
    struct Case {
        fw_md_type md;
        bool ecdsa;
        const char *oid;
    } cases[] = {
        {FW_MD_MD5, false, "1.2.840.113549.1.1.4"},
        {FW_MD_SHA1, false, "1.2.840.113549.1.1.5"},
        {FW_MD_SHA256, false, "1.2.840.113549.1.1.11"},
        {FW_MD_SHA384, false, "1.2.840.113549.1.1.12"},
        {FW_MD_SHA512, false, "1.2.840.113549.1.1.13"},
        {FW_MD_SHA1, true, "1.2.840.10045.4.1"},
        {FW_MD_SHA256, true, "1.2.840.10045.4.3.2"},
        {FW_MD_SHA384, true, "1.2.840.10045.4.3.3"},
        {FW_MD_SHA512, true, "1.2.840.10045.4.3.4"},
        {FW_MD_MD4, false, "none"},
        {FW_MD_MD5, true, "none"},
        {FW_MD_SHA512_256, true, "none"},
        {FW_MD_SHA512_256, false, "none"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dotted(SignOID_By_MD(c.md, c.ecdsa)), c.oid) << c.md << " " << c.ecdsa;
}

// This is the reverse lookup, from identifier to digest and key kind. Two identifiers give SHA-1
// with RSA: 1.2.840.113549.1.1.5 and 1.3.14.3.2.29. An identifier with no row gives
// FW_SIGN_NO_DIGEST, and the kind the cases expect for it is still RSA, even for the ECDSA
// identifier.
TEST(SignAlg, IdentifiersGiveTheirDigestAndKind)
{
    struct Case {
        const char *oid;
        int md, kind;
    } cases[] = {
        {"1.2.840.113549.1.1.4", FW_MD_MD5, FW_PK_ALG_RSA},
        {"1.2.840.113549.1.1.5", FW_MD_SHA1, FW_PK_ALG_RSA},
        {"1.3.14.3.2.29", FW_MD_SHA1, FW_PK_ALG_RSA},
        {"1.2.840.113549.1.1.11", FW_MD_SHA256, FW_PK_ALG_RSA},
        {"1.2.840.113549.1.1.12", FW_MD_SHA384, FW_PK_ALG_RSA},
        {"1.2.840.113549.1.1.13", FW_MD_SHA512, FW_PK_ALG_RSA},
        {"1.2.840.10045.4.1", FW_MD_SHA1, FW_PK_ALG_ECDSA},
        {"1.2.840.10045.4.3.2", FW_MD_SHA256, FW_PK_ALG_ECDSA},
        {"1.2.840.10045.4.3.3", FW_MD_SHA384, FW_PK_ALG_ECDSA},
        {"1.2.840.10045.4.3.4", FW_MD_SHA512, FW_PK_ALG_ECDSA},
        // md2WithRSAEncryption, sha224WithRSAEncryption, rsaEncryption.
        {"1.2.840.113549.1.1.2", FW_SIGN_NO_DIGEST, FW_PK_ALG_RSA},
        {"1.2.840.113549.1.1.14", FW_SIGN_NO_DIGEST, FW_PK_ALG_RSA},
        {"1.2.840.113549.1.1.1", FW_SIGN_NO_DIGEST, FW_PK_ALG_RSA},
        // ecdsa-with-SHA224 is no row either.
        {"1.2.840.10045.4.3.1", FW_SIGN_NO_DIGEST, FW_PK_ALG_RSA},
    };
    for (const Case &c : cases) {
        fwAsnOid oid;
        // If the identifier were left unset, both lookups below would test an empty identifier
        // instead of the one named in the case.
        ASSERT_TRUE(oid.SetDotted(c.oid)) << c.oid;
        EXPECT_EQ(MdType_By_SignOID(oid), c.md) << c.oid;
        EXPECT_EQ(AlgType_By_SignOID(oid), c.kind) << c.oid;
    }
    // An identifier that wraps a null object also gives no digest.
    fwAsnOid empty(static_cast<const ASN1_OBJECT *>(nullptr));
    EXPECT_EQ(MdType_By_SignOID(empty), FW_SIGN_NO_DIGEST);
}

} // namespace
