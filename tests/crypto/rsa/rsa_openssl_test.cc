// Signatures and encryption of the software RSA key against the openssl
// tool: each side's output passes the other side's check.
#include <gtest/gtest.h>

#include <string>

#include "crypto/md/hv_md.h"
#include "crypto/rsa/rsa_test_support.h"

namespace {

// The digest type paired with the name the tool takes after "-pkeyopt digest:".
struct DigestName {
    fw_md_type md;
    const char *tool_name;
};
const DigestName digests[] = {
    {FW_MD_MD5, "md5"},       {FW_MD_SHA1, "sha1"},     {FW_MD_SHA256, "sha256"},
    {FW_MD_SHA384, "sha384"}, {FW_MD_SHA512, "sha512"}, {FW_MD_SHA512_256, "sha512-256"},
};

// Each test gets a new temporary directory, a 2048-bit private key object, and the tool's key
// files.
class RsaTool : public ::testing::Test {
protected:
    // Runs "openssl pkeyutl" with the arguments; whether it succeeded.
    static bool pkeyutl(const std::string &arguments)
    {
        // Output is discarded, so only the command's exit status counts, and 0 means success.
        return system(("openssl pkeyutl " + arguments + " >/dev/null 2>&1").c_str()) == 0;
    }

    // The directory is declared before pub_file because members are initialized in declaration
    // order and write_file needs the directory.
    TempDir dir;
    const ToolKey &tool = tool_key(2048);
    KeyPtr key = tool_key_object(2048);
    std::string key_file = tool.pem;
    // The public key file is SubjectPublicKeyInfo in DER, read by the tool with -pubin -keyform
    // DER.
    std::string pub_file = write_file(dir, "pub.der", tool.spki);
};

TEST_F(RsaTool, OurSignaturesPassTheTool)
{
    std::string verify = "-verify -pubin -keyform DER -inkey " + pub_file;
    for (const DigestName &d : digests) {
        // The digest length comes from hvmd_get_size, and its first byte from the digest type, so
        // each digest's input differs.
        Bytes digest = counting(static_cast<unsigned char>(d.md), static_cast<size_t>(hvmd_get_size(d.md)));
        std::string in = write_file(dir, "digest", digest);
        for (fwPKop_type mode : {FW_PKOP_DIGEST, FW_PKOP_DIGEST_2}) {
            SCOPED_TRACE(testing::Message() << d.tool_name << " mode " << mode);
            Bytes sig(256);
            // A 2048-bit key gives 256-byte signatures, whichever digest mode is used.
            ASSERT_EQ(key->Sign(mode, d.md, digest.data(), static_cast<int>(digest.size()), sig.data(), 256),
                      256);
            std::string sig_file = write_file(dir, "sig", sig);
            EXPECT_TRUE(
                pkeyutl(verify + " -in " + in + " -sigfile " + sig_file + " -pkeyopt digest:" + d.tool_name));
            // Flipping one bit at byte 100 and writing the file again must make the tool refuse
            // the signature.
            sig[100] ^= 1;
            write_file(dir, "sig", sig);
            EXPECT_FALSE(
                pkeyutl(verify + " -in " + in + " -sigfile " + sig_file + " -pkeyopt digest:" + d.tool_name));
        }
    }
    // The raw modes sign the bytes as they are, as the tool does without a
    // digest.
    Bytes data = counting(0x30, 40);
    std::string in = write_file(dir, "data", data);
    for (fwPKop_type mode : {FW_PKOP_RAW, FW_PKOP_RAW_OR_DIGEST}) {
        SCOPED_TRACE(mode);
        Bytes sig(256);
        ASSERT_EQ(key->Sign(mode, FW_MD_SHA1, data.data(), 40, sig.data(), 256), 256);
        // Without a digest option, the tool verifies the signed bytes as they are.
        EXPECT_TRUE(pkeyutl(verify + " -in " + in + " -sigfile " + write_file(dir, "sig", sig)));
    }
}

TEST_F(RsaTool, TheToolsSignaturesPassOurs)
{
    KeyPtr pub = tool_key_object(2048, false);
    for (const DigestName &d : digests) {
        SCOPED_TRACE(d.tool_name);
        // The offset 0x40 gives digests that differ from those of the signing test.
        Bytes digest =
            counting(static_cast<unsigned char>(0x40 + d.md), static_cast<size_t>(hvmd_get_size(d.md)));
        std::string in = write_file(dir, "digest", digest);
        std::string out = dir.file("sig");
        // With a digest option the tool signs a wrapped digest, which the digest modes accept and
        // FW_PKOP_RAW refuses.
        ASSERT_TRUE(pkeyutl("-sign -inkey " + key_file + " -in " + in + " -out " + out +
                            " -pkeyopt digest:" + d.tool_name));
        Bytes sig = read_file(out);
        int len = static_cast<int>(digest.size());
        EXPECT_EQ(pub->Verify(FW_PKOP_DIGEST, d.md, digest.data(), len, sig.data(), 256), 0);
        EXPECT_EQ(pub->Verify(FW_PKOP_RAW_OR_DIGEST, d.md, digest.data(), len, sig.data(), 256), 0);
        EXPECT_EQ(pub->Verify(FW_PKOP_RAW, d.md, digest.data(), len, sig.data(), 256), FW_PK_BAD);

        // Without a digest option the tool signs the bytes as they are, so the acceptance of the
        // modes below is the reverse of the wrapped case.
        ASSERT_TRUE(pkeyutl("-sign -inkey " + key_file + " -in " + in + " -out " + out));
        sig = read_file(out);
        EXPECT_EQ(pub->Verify(FW_PKOP_RAW, d.md, digest.data(), len, sig.data(), 256), 0);
        EXPECT_EQ(pub->Verify(FW_PKOP_RAW_OR_DIGEST, d.md, digest.data(), len, sig.data(), 256), 0);
        EXPECT_EQ(pub->Verify(FW_PKOP_DIGEST, d.md, digest.data(), len, sig.data(), 256), FW_PK_BAD);
    }
}

TEST_F(RsaTool, EncryptionWorksBothWays)
{
    Bytes message = counting(0x61, 48);
    Bytes sealed(256);
    // The 48-byte message encrypts to one 256-byte block, which the tool then decrypts with the
    // private PEM.
    ASSERT_EQ(key->Encrypt(FW_PKOP_RAW, message.data(), 48, sealed.data(), 256), 256);
    std::string opened = dir.file("opened");
    ASSERT_TRUE(pkeyutl("-decrypt -inkey " + key_file + " -in " + write_file(dir, "sealed", sealed) +
                        " -out " + opened));
    EXPECT_EQ(read_file(opened), message);

    std::string tool_sealed = dir.file("tool_sealed");
    ASSERT_TRUE(pkeyutl("-encrypt -pubin -keyform DER -inkey " + pub_file + " -in " +
                        write_file(dir, "message", message) + " -out " + tool_sealed));
    Bytes back(256);
    Bytes from_tool = read_file(tool_sealed);
    // Decrypt returns the plaintext length, 48, and the buffer is cut to that length before it is
    // compared.
    EXPECT_EQ(
        key->Decrypt(FW_PKOP_RAW, from_tool.data(), static_cast<int>(from_tool.size()), back.data(), 256),
        48);
    back.resize(48);
    EXPECT_EQ(back, message);
}

} // namespace
