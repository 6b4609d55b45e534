// DigestInfo by digest type, and the comparison of a recovered signature
// block with the signed data under each mode.
#include <gtest/gtest.h>

#include <openssl/objects.h>

#include "base/util/hvBinBuf.h"
#include "crypto/crypto_lines_test_support.h"
#include "crypto/crypto_test_support.h"
#include "crypto/pkcs1/pkcs1.h"

namespace {

// Runs hvPKCS1DigestInfo into a fresh buffer and returns the buffer's bytes. A negative result
// comes back as an empty vector, so the tests check refusals with empty(). A success must return
// exactly the buffer's length.
Bytes digest_info(const Bytes &digest, fw_md_type md)
{
    hvBinBuf out;
    int rc = hvPKCS1DigestInfo(digest.data(), static_cast<int>(digest.size()), md, out);
    if (rc < 0)
        return {};
    EXPECT_EQ(rc, static_cast<int>(out.Len()));
    return Bytes(out.Data(), out.Data() + out.Len());
}

// The DER prefixes of RFC 8017, section 9.2, note 1 (and SHA-512/256's).
TEST(DigestInfo, PrefixPerDigestType)
{
    // Each case pairs a digest type with its digest length and the hex expected ahead of the
    // digest in the DigestInfo.
    struct Case {
        fw_md_type md;
        size_t size;
        const char *prefix;
    };
    const Case cases[] = {
        {FW_MD_MD5, 16, "3020300c06082a864886f70d020505000410"},
        {FW_MD_SHA1, 20, "3021300906052b0e03021a05000414"},
        {FW_MD_SHA256, 32, "3031300d060960864801650304020105000420"},
        {FW_MD_SHA384, 48, "3041300d060960864801650304020205000430"},
        {FW_MD_SHA512, 64, "3051300d060960864801650304020305000440"},
        {FW_MD_SHA512_256, 32, "3031300d060960864801650304020605000420"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.md);
        // A digest of the type's length counting up from 0xa0; the whole DER must be the prefix
        // followed by those same bytes.
        Bytes digest = counting(0xa0, c.size);
        Bytes der = digest_info(digest, c.md);
        EXPECT_EQ(hex(der), c.prefix + hex(digest));
        // The OID table must work both ways: type to OID and back gives the type again.
        EXPECT_EQ(MdType_By_MdOID(HashOID_By_MD(c.md)), c.md);
    }
    // The SHA-1 prefix is 30 hex digits, or 15 bytes, so with 20 digest bytes the DigestInfo is 35
    // bytes long.
    EXPECT_EQ(digest_info(counting(1, 20), FW_MD_SHA1).size(), 35u);
}

TEST(DigestInfo, RefusesWhatHasNoIdentifier)
{
    DebugLines lines;
    Bytes digest = counting(1, 16);
    // Types with no entry get neither a DigestInfo nor an OID; only the line for type 0 is
    // checked.
    for (int md : {0, 3, 4, 9}) {
        SCOPED_TRACE(md);
        EXPECT_TRUE(digest_info(digest, static_cast<fw_md_type>(md)).empty());
        EXPECT_EQ(HashOID_By_MD(static_cast<fw_md_type>(md)), nullptr);
    }
    EXPECT_TRUE(lines.has("hvxPKCS1DigestInfo: unrecognized algorithm (0)"));
    hvBinBuf out;
    EXPECT_EQ(hvPKCS1DigestInfo(nullptr, 20, FW_MD_SHA1, out), -1);
    EXPECT_EQ(hvPKCS1DigestInfo(digest.data(), 0, FW_MD_SHA1, out), -1);
    // An OID missing from the table and a null OID both give 3.
    EXPECT_EQ(MdType_By_MdOID(OBJ_nid2obj(NID_md4)), 3);
    EXPECT_EQ(MdType_By_MdOID(nullptr), 3);
}

TEST(ComparePKCS1, ModesAcceptTheirFormsOnly)
{
    Bytes digest = counting(1, 20);
    Bytes info = digest_info(digest, FW_MD_SHA1);
    Bytes other_info = digest_info(counting(2, 20), FW_MD_SHA1);
    Bytes shorter(digest.begin(), digest.end() - 1);
    struct Case {
        fwPKop_type mode;
        const Bytes *block;
        int result;
    };
    // The DIGEST modes take only the wrapped DigestInfo, RAW only the bare 20 bytes, and
    // RAW_OR_DIGEST either. A block of the wrong length gives FW_PK_LEN_MISMATCH, and one of the
    // right length with other content gives FW_PK_BAD.
    const Case cases[] = {
        {FW_PKOP_DIGEST, &info, 0},
        {FW_PKOP_DIGEST_2, &info, 0},
        {FW_PKOP_RAW_OR_DIGEST, &info, 0},
        {FW_PKOP_RAW_OR_DIGEST, &digest, 0},
        {FW_PKOP_RAW, &digest, 0},
        {FW_PKOP_DIGEST, &digest, FW_PK_LEN_MISMATCH},
        {FW_PKOP_DIGEST, &other_info, FW_PK_BAD},
        {FW_PKOP_RAW, &info, FW_PK_LEN_MISMATCH},
        {FW_PKOP_RAW, &shorter, FW_PK_LEN_MISMATCH},
        {FW_PKOP_RAW_OR_DIGEST, &other_info, FW_PK_BAD},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " block " << hex(*c.block));
        EXPECT_EQ(fwComparePKCS1(c.mode, FW_MD_SHA1, digest.data(), 20, c.block->data(),
                                 static_cast<int>(c.block->size())),
                  c.result);
    }
    // Same length with one bit off in the last byte is a content mismatch, not a length one.
    Bytes flipped = digest;
    flipped[19] ^= 1;
    EXPECT_EQ(fwComparePKCS1(FW_PKOP_RAW, FW_MD_SHA1, digest.data(), 20, flipped.data(), 20), FW_PK_BAD);

    DebugLines lines;
    EXPECT_EQ(fwComparePKCS1(FW_PKOP_RAW, FW_MD_SHA1, digest.data(), 20, info.data(), 0), FW_PK_LEN_MISMATCH);
    EXPECT_TRUE(lines.has("fwComparePKCS1: Bad len 0"));
    // A digest type without an identifier fails outright, even though 35 is the length of the
    // SHA-1 DigestInfo passed.
    EXPECT_EQ(fwComparePKCS1(FW_PKOP_DIGEST, FW_MD_MD4, digest.data(), 20, info.data(), 35), FW_PK_FAILED);
}

} // namespace
