// The RSA key forms against the openssl tool's: PKCS#8 and PKCS#1 private
// keys, RSAPublicKey and SubjectPublicKeyInfo, byte for byte.
#include "crypto/pkcs1/rsa_formats.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/util/hvBinBuf.h"
#include "crypto/crypto_keys_test_support.h"
#include "crypto/crypto_lines_test_support.h"

namespace {

// A public key's modulus and exponent as byte vectors, both left empty when the decode fails.
struct Numbers {
    Bytes modulus;
    Bytes exponent;
};

// The numbers of a public key by one of the decoders; empty on failure.
Numbers numbers_of(const Bytes &der, int (*decode)(const unsigned char *, int, unsigned char **, int *,
                                                   unsigned char **, int *))
{
    // The decoder allocates these. Both are freed after success or failure alike, and free of a
    // null pointer does nothing.
    unsigned char *modulus = nullptr;
    unsigned char *exponent = nullptr;
    int modulus_len = 0;
    int exponent_len = 0;
    Numbers numbers;
    if (decode(der.data(), static_cast<int>(der.size()), &modulus, &modulus_len, &exponent, &exponent_len) ==
        0) {
        numbers.modulus.assign(modulus, modulus + modulus_len);
        numbers.exponent.assign(exponent, exponent + exponent_len);
    }
    free(modulus);
    free(exponent);
    return numbers;
}

// A copy with one zero byte appended, to show that a decoder refuses trailing data.
Bytes with_extra_byte(Bytes der)
{
    der.push_back(0);
    return der;
}

TEST(RsaFormats, PrivateKeyWrapsAsTheToolDoes)
{
    for (int bits : {1024, 2048, 4096}) {
        SCOPED_TRACE(bits);
        const ToolKey &key = tool_key(bits);
        ASSERT_FALSE(key.pkcs1.empty());
        // Source and destination are the same buffer, so the wrap is tested in place. The result
        // must equal the tool's PKCS#8 byte for byte.
        hvBinBuf buf(key.pkcs1.data(), static_cast<uint32_t>(key.pkcs1.size()));
        ASSERT_EQ(fwPKCS8fromPKCS1(buf, buf), 0) << "in place";
        EXPECT_EQ(hex(buf.Data(), buf.Len()), hex(key.pkcs8));

        Bytes unwrapped = key.pkcs8;
        int len = static_cast<int>(unwrapped.size());
        // The unwrap rewrites the buffer so its first len bytes are the PKCS#1 key, matching the
        // tool's.
        ASSERT_EQ(fwPKCS1fromPKCS8(unwrapped.data(), &len), 0);
        EXPECT_EQ(hex(unwrapped.data(), static_cast<size_t>(len)), hex(key.pkcs1));
        // Every byte from the new length up to the old one must be zero.
        EXPECT_EQ(Bytes(unwrapped.begin() + len, unwrapped.end()), Bytes(key.pkcs8.size() - len, 0))
            << "the rest of the buffer is wiped";
    }
}

TEST(RsaFormats, UnwrapRefusesOtherInput)
{
    // An EC key wrapped by the tool, so the unwrap reaches the algorithm check and logs the
    // algorithm's OID.
    Bytes ec = tool_bytes("pkcs8 -topk8 -nocrypt -in " + tool_key_file("ec") + " -outform DER");
    ASSERT_FALSE(ec.empty());
    const ToolKey &key = tool_key(1024);
    struct Case {
        const char *name;
        Bytes der;
        const char *line;
    };
    // Each refusal returns -1 and leaves the buffer unchanged. A bare PKCS#1 key, one byte too
    // many and one byte too few all fail in the PKCS#8 parse itself.
    const Case cases[] = {
        {"EC key", ec, "fwPKCS1fromPKCS8: Error wrong algorithm: 1.2.840.10045.2.1"},
        {"PKCS#1 key", key.pkcs1, "fwPKCS1fromPKCS8: Error parsing pkcs8"},
        {"trailing byte", with_extra_byte(key.pkcs8), "fwPKCS1fromPKCS8: Error parsing pkcs8"},
        {"cut short", Bytes(key.pkcs8.begin(), key.pkcs8.end() - 1), "fwPKCS1fromPKCS8: Error parsing pkcs8"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DebugLines lines;
        Bytes buf = c.der;
        int len = static_cast<int>(buf.size());
        EXPECT_EQ(fwPKCS1fromPKCS8(buf.data(), &len), -1);
        EXPECT_EQ(buf, c.der) << "left as it was";
        EXPECT_TRUE(lines.has(c.line));
    }
    // A null buffer and an empty hvBinBuf are refused as well.
    int len = 0;
    EXPECT_EQ(fwPKCS1fromPKCS8(nullptr, &len), -1);
    hvBinBuf empty;
    EXPECT_EQ(fwPKCS8fromPKCS1(empty, empty), -1);
}

TEST(RsaFormats, PublicKeyFormsMatchTheTool)
{
    for (int bits : {1024, 2048, 4096}) {
        SCOPED_TRACE(bits);
        const ToolKey &key = tool_key(bits);
        // Both public forms must decode to the tool's modulus and the exponent 010001.
        Numbers from_pkcs1 = numbers_of(key.rsa_public, fwPKCS1toRsaPk);
        EXPECT_EQ(hex(from_pkcs1.modulus), hex(key.modulus));
        EXPECT_EQ(hex(from_pkcs1.exponent), "010001");
        Numbers from_info = numbers_of(key.spki, fwPkInfo2RsaPk);
        EXPECT_EQ(from_info.modulus, from_pkcs1.modulus);
        EXPECT_EQ(from_info.exponent, from_pkcs1.exponent);

        unsigned char *der = nullptr;
        int der_len = 0;
        // Building back from the numbers with the exponent's three bytes, both DER forms must
        // equal the tool's. Each allocated der is freed before the pointer is reused.
        ASSERT_EQ(fwRsaPk2PKCS1(key.modulus.data(), static_cast<int>(key.modulus.size()),
                                from_pkcs1.exponent.data(), 3, &der, &der_len),
                  0);
        EXPECT_EQ(hex(der, static_cast<size_t>(der_len)), hex(key.rsa_public));
        free(der);
        ASSERT_EQ(fwRsaPk2PkInfo(key.modulus.data(), static_cast<int>(key.modulus.size()),
                                 from_pkcs1.exponent.data(), 3, &der, &der_len),
                  0);
        EXPECT_EQ(hex(der, static_cast<size_t>(der_len)), hex(key.spki));
        free(der);
        // The direct conversion from RSAPublicKey to SubjectPublicKeyInfo, through raw pointers
        // and then through hvBinBuf, gives the tool's bytes too.
        ASSERT_EQ(
            fwPKCS1toPkInfo(key.rsa_public.data(), static_cast<int>(key.rsa_public.size()), &der, &der_len),
            0);
        EXPECT_EQ(hex(der, static_cast<size_t>(der_len)), hex(key.spki));
        free(der);
        hvBinBuf in(key.rsa_public.data(), static_cast<uint32_t>(key.rsa_public.size()));
        hvBinBuf out;
        ASSERT_EQ(fwPKCS1toPkInfo(in, out), 0);
        EXPECT_EQ(hex(out.Data(), out.Len()), hex(key.spki));
    }
}

TEST(RsaFormats, PublicKeyDecodersTakeOnlyTheirForm)
{
    const ToolKey &key = tool_key(1024);
    Bytes ec_info = tool_bytes("pkey -in " + tool_key_file("ec") + " -pubout -outform DER");
    struct Case {
        const char *name;
        const Bytes &der;
        bool info; // decoded as SubjectPublicKeyInfo, else as RSAPublicKey
        const char *line;
    };
    // The cases hold references to Bytes, so the appended copies are named locals that outlive the
    // array.
    const Bytes rsa_public_extra = with_extra_byte(key.rsa_public);
    const Bytes spki_extra = with_extra_byte(key.spki);
    // Each decoder refuses the other's form, a private key, the wrong algorithm and trailing
    // bytes. Each refusal leaves the modulus empty and logs a line.
    const Case cases[] = {
        {"SubjectPublicKeyInfo as RSAPublicKey", key.spki, false, "fwPKCS1toRsaPk decoding rsa failed"},
        {"RSAPrivateKey as RSAPublicKey", key.pkcs1, false, "fwPKCS1toRsaPk decoding rsa failed"},
        {"RSAPublicKey with a byte more", rsa_public_extra, false, "fwPKCS1toRsaPk decoding rsa failed"},
        {"EC key info", ec_info, true, "fwPkInfo2RsaPk wrong algorithm"},
        {"RSAPublicKey as info", key.rsa_public, true, "fwPkInfo2RsaPk decofing PublicKeyInfo failed"},
        {"info with a byte more", spki_extra, true, "fwPkInfo2RsaPk decofing PublicKeyInfo failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.der.empty());
        DebugLines lines;
        Numbers numbers = numbers_of(c.der, c.info ? fwPkInfo2RsaPk : fwPKCS1toRsaPk);
        EXPECT_TRUE(numbers.modulus.empty());
        EXPECT_TRUE(lines.has(c.line));
    }
    DebugLines lines;
    unsigned char *der = nullptr;
    int der_len = 0;
    // A null modulus is refused before any encoding.
    EXPECT_EQ(fwRsaPk2PKCS1(nullptr, 1, key.modulus.data(), 1, &der, &der_len), -1);
    EXPECT_TRUE(lines.has("fwRsaPk2PKCS1 func argument is null"));
    EXPECT_EQ(fwPKCS1toPkInfo(nullptr, 1, &der, &der_len), -1);
    EXPECT_TRUE(lines.has("PKCS1toPkInfo func argument is null"));
    // A zero modulus length makes the inner PKCS#1 encode fail, which the info encoder reports by
    // name.
    EXPECT_EQ(fwRsaPk2PkInfo(key.modulus.data(), 0, key.modulus.data(), 1, &der, &der_len), -1);
    EXPECT_TRUE(lines.has("fwRsaPk2PkInfo fwRsaPk2PKCS1() failed"));
}

TEST(RsaFormats, SelfTestPasses)
{
    // The self test prints its report to standard output. Capturing it puts the report into any
    // failure message, and the report must describe a 294-bit key.
    testing::internal::CaptureStdout();
    int passed = testpkcs1_cmain();
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(passed, 1) << printed;
    EXPECT_NE(printed.find("Public-Key: (294 bit)"), std::string::npos) << printed;
}

} // namespace
