// Base64 encoding against the openssl tool, and the tolerant decoder of
// Base64 text and PEM bodies.
#include "crypto/util/b64.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "crypto/crypto_test_support.h"
#include "support/temp_dir.h"

namespace {

std::string encode(const Bytes &bytes)
{
    // The buffer holds 4 * ceil(n / 3) characters plus one, filled with '?', so the check below
    // shows Bin2B64 wrote the terminator itself; 1 byte gives 4 + 1 = 5.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '?');
    int n = Bin2B64(text.data(), bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(text[static_cast<size_t>(n)], '\0');
    return text.substr(0, static_cast<size_t>(n));
}

Bytes decode(const std::string &text)
{
    // There are 3 bytes of room for each full group of 4 characters, plus one; "TWF" gets 1 byte
    // and decodes to 0.
    Bytes out(3 * (text.size() / 4) + 1);
    int n = B642Bin(out.data(), text.data(), static_cast<int>(text.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

TEST(B64, EncodingEqualsOpensslBase64)
{
    TempDir dir;
    // A fixed seed keeps the random inputs the same on each run.
    std::mt19937 rng(7);
    // The lengths cover each remainder mod 3; -A keeps the tool's output on one line, as encode
    // writes it.
    for (size_t len : {1, 2, 3, 4, 47, 48, 49, 200}) {
        Bytes bytes(len);
        for (unsigned char &b : bytes)
            b = static_cast<unsigned char>(rng());
        std::string file = dir.file("input");
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
        std::string expected = command_output("openssl base64 -A -in " + file);
        EXPECT_EQ(encode(bytes), expected) << len << " bytes";
        EXPECT_EQ(hex(decode(expected)), hex(bytes)) << len << " bytes";
    }
    EXPECT_EQ(encode(Bytes{'M'}), "TQ==");
    EXPECT_EQ(encode(Bytes{}), "");
}

// The padding says how many bytes the last group lacks; zero bytes at the
// end of the data are data.
TEST(B64, DecodingCountsThePaddingNotTrailingZeros)
{
    struct Case {
        std::string text, expected;
    } cases[] = {
        {"AQIA", "010200"},
        {"AQA=", "0100"},
        {"AA==", "00"},
        {"AAAA", "000000"},
        {"TWFu", "4d616e"},
        {"TWE=", "4d61"},
        {"TQ==", "4d"},
        {"", ""},
        {" \t", ""},
        {"TWFu  \r\n", "4d616e"},
        {"TWFu\nTWFu", "4d616e4d616e"},
        {"TWF", ""},
    };
    // Blanks and line breaks are skipped, and an incomplete last group gives nothing.
    for (const Case &c : cases)
        EXPECT_EQ(hex(decode(c.text)), c.expected) << "\"" << c.text << "\"";
}

TEST(B64, DecodesAPemBlock)
{
    Bytes der = counting(0, 100);
    // The last byte is zero, to show that a trailing zero survives decoding.
    der.back() = 0;
    std::string body = encode(der);
    // The body is split at 64 characters with a CRLF break, and the PEM header and footer lines
    // surround it.
    std::string pem = "-----BEGIN CERTIFICATE-----\n" + body.substr(0, 64) + "\r\n" + body.substr(64) +
                      "\n-----END CERTIFICATE-----\n";
    EXPECT_EQ(hex(decode(pem)), hex(der));
    EXPECT_EQ(hex(decode("  " + pem)), hex(der)) << "leading blanks";
    // A block with no body, or a header alone, decodes to no bytes.
    EXPECT_EQ(decode("-----BEGIN X-----\n-----END X-----\n").size(), 0u) << "no body";
    EXPECT_EQ(decode("-----BEGIN X-----").size(), 0u) << "header only";
}

} // namespace
