// PKCS#1 v1.5 blocks: padding of the three types and unpadding of well and
// badly formed blocks.
#include <gtest/gtest.h>

#include "base/util/hvBinBuf.h"
#include "crypto/crypto_rand_test_support.h"
#include "crypto/pkcs1/pkcs1.h"

namespace {

// Each test starts from RandTest's setup followed by store_big_seed, ahead of any type 2 block
// drawing random padding.
class Pad : public RandTest {
protected:
    void SetUp() override
    {
        RandTest::SetUp();
        store_big_seed();
    }
};

TEST_F(Pad, BlocksOfEachType)
{
    Bytes data = {0x41, 0x42};
    struct Case {
        int type;
        int k;
        const char *block; // "" for type 2, whose padding is random
    };
    // A k-byte block is 00, the type, k - 5 padding bytes (00 for type 0, ff for type 1), the 00
    // separator and the two data bytes. So k 7 gives two padding bytes and k 5 gives none.
    const Case cases[] = {
        {0, 7, "00000000004142"},
        {1, 7, "0001ffff004142"},
        {1, 5, "0001004142"},
        {2, 40, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " k " << c.k);
        Bytes block(static_cast<size_t>(c.k));
        ASSERT_EQ(fwpkcs1pad(c.type, data.data(), 2, block.data(), c.k), 0);
        if (*c.block) {
            EXPECT_EQ(hex(block), c.block);
        }
        // With two data bytes the separator always sits at k - 3, whatever the type.
        EXPECT_EQ(block[0], 0);
        EXPECT_EQ(block[1], c.type);
        EXPECT_EQ(block[static_cast<size_t>(c.k) - 3], 0) << "the separator";
        // Types 1 and 2 must unpad back to the two data bytes.
        if (c.type != 0) {
            Bytes back(2);
            EXPECT_EQ(fwpkcs1unpad(c.type, back.data(), block.data(), c.k), 2);
            EXPECT_EQ(back, data);
        }
    }
}

TEST_F(Pad, RandomPaddingHasNoZeroByte)
{
    // About one padding byte in 256 is drawn as zero at first; 200 blocks
    // of 124 padding bytes draw nearly a hundred of them again.
    Bytes data = {0x41};
    // 128 bytes with one data byte: the header at 0 and 1, padding at 2 to 125, the separator at
    // 126 and the data at 127.
    Bytes block(128);
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(fwpkcs1pad(2, data.data(), 1, block.data(), 128), 0);
        for (size_t j = 2; j < 126; ++j)
            ASSERT_NE(block[j], 0) << "block " << i << " byte " << j;
        ASSERT_EQ(hex(block.data() + 126, 2), "0041");
    }
}

TEST_F(Pad, RefusesWhatDoesNotFit)
{
    Bytes data = counting(1, 10);
    Bytes block(12, 0xee);
    // 12 bytes, less the 3 fixed ones, less 10 of data, leave -1 for padding, which is the number
    // the log shows.
    EXPECT_EQ(fwpkcs1pad(1, data.data(), 10, block.data(), 12), -1);
    EXPECT_TRUE(lines->has("fwpkcs1pad Error pad length = -1"));
    EXPECT_EQ(fwpkcs1pad(3, data.data(), 2, block.data(), 12), -1);
    EXPECT_TRUE(lines->has(" fwpkcs1pad unknown block type 3"));
    // 9 data bytes fill 12 exactly after 00 01 00, with no padding byte at all.
    EXPECT_EQ(fwpkcs1pad(1, data.data(), 9, block.data(), 12), 0) << "no padding at all still fits";
}

TEST_F(Pad, WrappedDigestInABlock)
{
    Bytes digest = counting(1, 20);
    hvBinBuf block;
    // With the last argument 1 the digest goes in wrapped: the 35 unpadded bytes must equal its
    // DigestInfo.
    ASSERT_EQ(hvPKCS1Pad(block, 64, FW_MD_SHA1, digest.data(), 20, 1, 1), 0);
    ASSERT_EQ(block.Len(), 64u);
    hvBinBuf info;
    ASSERT_EQ(hvPKCS1DigestInfo(digest.data(), 20, FW_MD_SHA1, info), 35);
    Bytes data(64);
    ASSERT_EQ(fwpkcs1unpad(1, data.data(), block.Data(), 64), 35);
    EXPECT_EQ(hex(data.data(), 35), hex(info.Data(), 35));

    // Unwrapped, the 20-byte digest in 24 bytes leaves one padding byte after 00 01, then the
    // separator.
    ASSERT_EQ(hvPKCS1Pad(block, 24, FW_MD_SHA1, digest.data(), 20, 1, 0), 0) << "unwrapped";
    EXPECT_EQ(hex(block.Data(), 4), "0001ff00");
    // 32 bytes leave 29 after the fixed three, short of the 35-byte DigestInfo.
    EXPECT_EQ(hvPKCS1Pad(block, 32, FW_MD_SHA1, digest.data(), 20, 1, 1), -1) << "no room for the info";
    EXPECT_EQ(hvPKCS1Pad(block, 64, FW_MD_MD4, digest.data(), 20, 1, 1), -1);
}

TEST(Unpad, BlocksAsTheyCome)
{
    struct Case {
        int type;
        const char *block;
        int result;
        const char *data;
        const char *line;
    };
    // Each case gives the type asked for, the block, the result, the data expected and the line
    // logged. A wrong type byte or separator gives -2, and an unknown type or a pad-length line
    // gives -1. A one-byte block logs its type as -1.
    const Case cases[] = {
        {1, "0001ffff004142", 2, "4142", nullptr},
        {1, "000100414243", 3, "414243", nullptr},
        {2, "00021f2e3d004142", 2, "4142", nullptr},
        {0, "00000000004142", 2, "4142", nullptr},
        {0, "0000414243", 3, "414243", nullptr},
        {1, "0001ffff014142", -2, nullptr, "fwpkcs1unpad wrong trailing zero"},
        {1, "0001ffff0141", -2, nullptr, "fwpkcs1unpad wrong trailing zero"},
        {1, "0002ffff004142", -2, nullptr, "fwpkcs1unpad wrong block type 2"},
        {1, "0101ffff004142", -2, nullptr, "fwpkcs1unpad wrong block type 1"},
        {1, "00030000004142", -2, nullptr, "fwpkcs1unpad wrong block type 3"},
        {3, "00030000004142", -1, nullptr, "fwpkcs1unpad wnknown block type 3"},
        {1, "0001ffffff00", -1, nullptr, "fwpkcs1unpad Error pad length  3"},
        {2, "000211223344", -1, nullptr, "fwpkcs1unpad Error pad length  4"},
        {1, "0001", -1, nullptr, "fwpkcs1unpad Error pad length  0"},
        {1, "00", -2, nullptr, "fwpkcs1unpad wrong block type -1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.block);
        DebugLines lines;
        Bytes block = unhex(c.block);
        // The output starts as ee bytes rather than zeros, so data bytes the unpad fails to write
        // cannot match by chance.
        Bytes out(block.size(), 0xee);
        int rc = fwpkcs1unpad(c.type, out.data(), block.data(), static_cast<int>(block.size()));
        EXPECT_EQ(rc, c.result);
        if (c.data) {
            EXPECT_EQ(hex(out.data(), static_cast<size_t>(rc > 0 ? rc : 0)), c.data);
            // A null output asks only for the length, which must match the length written.
            EXPECT_EQ(fwpkcs1unpad(c.type, nullptr, block.data(), static_cast<int>(block.size())), rc)
                << "the length without an output";
        }
        if (c.line) {
            EXPECT_TRUE(lines.has(c.line));
        }
    }
}

} // namespace
