// Digests and HMAC of random input against the openssl command line.
#include "crypto/md/hv_md.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "crypto/crypto_test_support.h"
#include "support/temp_dir.h"

namespace {

// One digest type, paired with the names the openssl command line uses for it in dgst and in mac.
struct Tool {
    int type;
    const char *dgst_option; // for openssl dgst
    const char *mac_digest;  // for openssl mac
};

// MD4 lives in the legacy provider of the tool too.
const char legacy[] = "-provider legacy -provider default ";

const Tool tools[] = {
    {FW_MD_MD4, "-md4", "MD4"},
    {FW_MD_MD5, "-md5", "MD5"},
    {FW_MD_SHA1, "-sha1", "SHA1"},
    {FW_MD_SHA256, "-sha256", "SHA256"},
    {FW_MD_SHA384, "-sha384", "SHA384"},
    {FW_MD_SHA512, "-sha512", "SHA512"},
    {FW_MD_SHA512_256, "-sha512-256", "SHA512-256"},
};

// Around the block and length-field borders of both block sizes.
const size_t lengths[] = {0, 1, 55, 56, 64, 111, 112, 128, 1000};

class MdReference : public ::testing::Test {
protected:
    // Bytes come from the generator with a fixed seed, so every run feeds the same inputs and a
    // failure repeats. Each byte is the low 8 bits of a 32-bit draw.
    Bytes random_bytes(size_t len)
    {
        Bytes bytes(len);
        for (unsigned char &b : bytes)
            b = static_cast<unsigned char>(rng_());
        return bytes;
    }
    std::string write(const Bytes &bytes)
    {
        // The file name is always the same, so each write replaces the last input. The openssl
        // command reads it before the next write.
        std::string path = dir_.file("input");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
        return path;
    }
    // Only MD4 gets the provider options; every other type gets an empty prefix.
    static std::string prefix(int type) { return type == FW_MD_MD4 ? legacy : ""; }

    TempDir dir_;
    // A fixed seed makes the random inputs repeat from run to run.
    std::mt19937 rng_{20240119};
};

TEST_F(MdReference, DigestEqualsOpensslDgst)
{
    for (const Tool &tool : tools) {
        for (size_t len : lengths) {
            Bytes data = random_bytes(len);
            std::string file = write(data);
            Bytes expected = [&] {
                // -binary makes openssl print the raw digest, so its byte count must equal the
                // table's size before the bytes are compared.
                std::string out = command_output("openssl dgst " + prefix(tool.type) + tool.dgst_option +
                                                 " -binary " + file);
                return Bytes(out.begin(), out.end());
            }();
            ASSERT_EQ(expected.size(), static_cast<size_t>(hvmd_get_size(tool.type))) << tool.dgst_option;
            unsigned char out[HV_MD_MAX_SIZE];
            // An empty message still needs a non-null pointer.
            const void *bytes = len ? static_cast<const void *>(data.data()) : "";
            ASSERT_EQ(hv_md_hashbuf(bytes, static_cast<unsigned>(len), out, sizeof out, tool.type),
                      hvmd_get_size(tool.type));
            EXPECT_EQ(hex(out, expected.size()), hex(expected))
                << tool.dgst_option << " of " << len << " bytes";
        }
    }
}

TEST_F(MdReference, HmacEqualsOpensslMac)
{
    for (const Tool &tool : tools) {
        // This is the same block rule as in the limits test. Key lengths are 1, 20, and exactly
        // one block, which is the longest key accepted.
        size_t block = tool.type >= FW_MD_SHA384 ? 128 : 64;
        for (size_t key_len : {size_t{1}, size_t{20}, block}) {
            Bytes key = random_bytes(key_len);
            Bytes data = random_bytes(300);
            std::string file = write(data);
            // The tool prints the MAC in hex followed by a newline. The text is lowercased to
            // match hex(), and a "\n" is appended on our side.
            std::string expected =
                command_output("openssl mac " + prefix(tool.type) + "-digest " + tool.mac_digest +
                               " -macopt hexkey:" + hex(key) + " -in " + file + " HMAC");
            for (char &c : expected)
                c = static_cast<char>(tolower(c));
            unsigned char out[HV_MD_MAX_SIZE];
            int n = hv_md_hmac(data.data(), static_cast<unsigned>(data.size()), key.data(),
                               static_cast<unsigned>(key_len), out, sizeof out, tool.type);
            ASSERT_EQ(n, hvmd_get_size(tool.type));
            EXPECT_EQ(hex(out, static_cast<size_t>(n)) + "\n", expected)
                << tool.mac_digest << " key " << key_len;
        }
    }
}

} // namespace
