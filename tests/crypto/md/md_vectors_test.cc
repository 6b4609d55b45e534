// The digest table against published values: RFC 1320 and 1321, FIPS 180-4,
// RFC 2202 and RFC 4231, and the envelope keyed hash built by hand.
#include "crypto/md/hv_md.h"

#include <gtest/gtest.h>

#include <string>

#include "crypto/crypto_test_support.h"

namespace {

// Eighty characters, made of eight repetitions of the ten digits.
const std::string million_digits =
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
// 56 bytes. With the 1-byte padding marker and the 8-byte length, that is 65 bytes, so SHA-1 and
// SHA-256 must process a second block.
const std::string two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

// Returns lowercase hex of the digest. A failure is returned as its code in angle brackets, for
// example "<-1>", so it shows up in the same string comparison.
std::string digest(int type, const std::string &text)
{
    unsigned char out[HV_MD_MAX_SIZE];
    int n = hv_md_hashbuf(text.data(), static_cast<unsigned>(text.size()), out, sizeof out, type);
    return n < 0 ? "<" + std::to_string(n) + ">" : hex(out, static_cast<size_t>(n));
}

TEST(MdVectors, DigestsMatchThePublishedValues)
{
    struct Case {
        int type;
        std::string text, expected;
    } cases[] = {
        {FW_MD_MD4, "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {FW_MD_MD4, "abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {FW_MD_MD4, "message digest", "d9130a8164549fe818874806e1c7014b"},
        {FW_MD_MD4, million_digits, "e33b4ddc9c38f2199c3e7b164fcc0536"},
        {FW_MD_MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {FW_MD_MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {FW_MD_MD5, million_digits, "57edf4a22be3c955ac49da2e2107b67a"},
        {FW_MD_SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {FW_MD_SHA1, two_blocks, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {FW_MD_SHA256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {FW_MD_SHA256, two_blocks, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {FW_MD_SHA384, "abc",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {FW_MD_SHA512, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        // Its own initial values: not the first half of SHA-512.
        {FW_MD_SHA512_256, "abc", "53048e2681941ef99b2e29b76b4c7dabe4c2d0c634fc6d46e0e2f13107e7af23"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(digest(c.type, c.text), c.expected) << hvmd_get_name(c.type) << " of \"" << c.text << "\"";
}

// Types 3 and 4 fall between SHA1 and SHA256 without a row, and 9 and -1 lie past both ends. Each
// of them has size -1 and the fixed name, and hashing with them fails with -1.
TEST(MdVectors, TableRowsAndTypesWithoutARow)
{
    struct Case {
        int type;
        int size;
        const char *name;
    } cases[] = {
        {0, 16, "MD4"},
        {1, 16, "MD5"},
        {2, 20, "SHA1"},
        {5, 32, "SHA256"},
        {6, 48, "SHA384"},
        {7, 64, "SHA512"},
        {8, 32, "SHA512/256"},
        {3, -1, "No such MD method"},
        {4, -1, "No such MD method"},
        {9, -1, "No such MD method"},
        {-1, -1, "No such MD method"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(hvmd_get_size(c.type), c.size) << c.type;
        EXPECT_STREQ(hvmd_get_name(c.type), c.name) << c.type;
        // Only the types without a row are hashed, to check that hv_md_hashbuf refuses them.
        if (c.size < 0) {
            EXPECT_EQ(digest(c.type, "abc"), "<-1>") << c.type;
        }
    }
}

TEST(MdVectors, HmacMatchesRfc2202AndRfc4231)
{
    // Twenty bytes of 0x0b, shared by the SHA-256 and SHA-384 cases.
    const std::string key1(20, '\x0b');
    struct Case {
        int type;
        std::string key, data, expected;
    } cases[] = {
        {FW_MD_MD5, "Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
        {FW_MD_SHA1, "Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {FW_MD_SHA256, key1, "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {FW_MD_SHA384, key1, "Hi There",
         "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6"},
        {FW_MD_SHA512, "Jefe", "what do ya want for nothing?",
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
         "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
        // RFC 4231's 131-byte key is longer than any block: refused, not
        // hashed down.
        {FW_MD_SHA512, std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "<-2>"},
    };
    for (const Case &c : cases) {
        unsigned char out[HV_MD_MAX_SIZE];
        int n = hv_md_hmac(c.data.data(), static_cast<unsigned>(c.data.size()), c.key.data(),
                           static_cast<unsigned>(c.key.size()), out, sizeof out, c.type);
        // Formatted the same way as digest(), so the refused long key compares as "<-2>".
        std::string got = n < 0 ? "<" + std::to_string(n) + ">" : hex(out, static_cast<size_t>(n));
        EXPECT_EQ(got, c.expected) << hvmd_get_name(c.type) << " key of " << c.key.size();
    }
}

// Expected values: the digest of key, the digest's padding of the key (the
// length field little-endian for MD5, big-endian and 8 or 16 bytes for the
// SHA rows, wrapping into a second block for the long keys), data, key.
TEST(MdVectors, KeyedHashIsTheEnvelopeOverThePaddedKey)
{
    struct Case {
        int type;
        std::string key, expected;
    } cases[] = {
        {FW_MD_MD5, "key", "3afaca13d89259c9fc722d6bfe02f073"},
        {FW_MD_SHA1, "key", "78054f04634f6b93bcec191babc330672bd448f2"},
        {FW_MD_SHA256, std::string(60, 'k'),
         "7ddec7c0d2fc71e7fc35a1dddb7e7a56221f3b8eef5b737d09d39c6867c62c21"},
        {FW_MD_SHA384, "key",
         "432115d52f880a1a7048829cd900a3cfdbc0b04a04154bac234f42aee8995fe9fee0086b369b2af92209fd4b60f41f8b"},
        {FW_MD_SHA512, std::string(120, 'k'),
         "10d30eacd2fa14ada595c5c9b7a9197fafdc949878a1bcba7b08039637dffcba"
         "ff2b6e70694ce438f42a1adf06c8d4df20d50432be9a3ecb3ac95f6d7ab55989"},
        {FW_MD_SHA512_256, "key", "ccd5e30f78cb9f087352fa2bae97463ef4efbfc699dcffe19e18a4cc516216a3"},
    };
    for (const Case &c : cases) {
        unsigned char out[HV_MD_MAX_SIZE];
        // The data is always the four bytes "data"; only the key and the type vary. The 60-byte
        // SHA-256 key needs 60 + 1 + 8 = 69 bytes of padding input, which is more than 64. The
        // 120-byte SHA-512 key needs 120 + 1 + 16 = 137, which is more than 128.
        int n = hv_md_keyed_hash("data", 4, c.key.data(), static_cast<unsigned>(c.key.size()), out,
                                 sizeof out, c.type);
        // ASSERT stops here on failure, so hex is never taken of a negative length.
        ASSERT_GT(n, 0) << hvmd_get_name(c.type);
        EXPECT_EQ(hex(out, static_cast<size_t>(n)), c.expected) << hvmd_get_name(c.type);
    }
}

} // namespace
