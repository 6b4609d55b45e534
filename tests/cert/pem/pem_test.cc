// PEM armour: openssl's PEM and its CRLF copy decode, the strict layout
// check refuses other line lengths and trailing text, and the log names the
// header and size but never the text.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "cert/cert_test_support.h"
#include "cert/pem/pem.h"
#include "support/tool_files.h"

namespace {

// The armour lines the decoder looks for around the base64 body.
const char kHeader[] = "-----BEGIN CERTIFICATE-----";
const char kFooter[] = "-----END CERTIFICATE-----";

std::string read_text(const std::string &path)
{
    Bytes bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

struct Decoded {
    int rc;
    std::string bytes; // hex
};

// len is both input and output: the text length goes in and the decoded length comes out. out is
// allocated with new[] only on success and is freed here after being turned into hex.
Decoded decode(const std::string &text, int strict, const char *strip = nullptr)
{
    unsigned char *out = nullptr;
    int len = static_cast<int>(text.size());
    Decoded d{Base64Decode_PEM(text.c_str(), &out, len, kHeader, kFooter, strict, strip), ""};
    if (d.rc == 0) {
        d.bytes = hex(out, static_cast<size_t>(len));
        delete[] out;
    }
    return d;
}

// SetUp has openssl make one RSA certificate as PEM and converts it to DER. der_ is what every
// successful decode must give.
class Pem : public ::testing::Test {
protected:
    void SetUp() override
    {
        CommandResult r =
            run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir_.file("key.pem") +
                " -subj /CN=pem -days 1 -out " + dir_.file("cert.pem") + " 2>&1 && openssl x509 -in " +
                dir_.file("cert.pem") + " -outform DER -out " + dir_.file("cert.der") + " 2>&1");
        ASSERT_EQ(r.status, 0) << r.out;
        pem_ = read_text(dir_.file("cert.pem"));
        der_ = read_text(dir_.file("cert.der"));
    }
    std::string der_hex() const
    {
        return hex(reinterpret_cast<const unsigned char *>(der_.data()), der_.size());
    }

    TempDir dir_;
    std::string pem_, der_;
};

TEST_F(Pem, OpensslPemAndItsCrlfCopyDecode)
{
    // Both modes are tried on the tool's LF text and on a copy with every LF turned into CRLF.
    for (int strict : {1, 0}) {
        EXPECT_EQ(decode(pem_, strict).bytes, der_hex()) << strict;
        std::string crlf;
        for (char c : pem_)
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        EXPECT_EQ(decode(crlf, strict).bytes, der_hex()) << strict;
    }
}

TEST_F(Pem, Base64Of76CharacterLinesFailsOnlyStrictly)
{
    // base64 -w 76 wraps the body at 76 characters, not the 64 of the tool's PEM. Strict mode then
    // does not find the footer where it expects it and returns -2, while lax mode still decodes.
    CommandResult body = run("base64 -w 76 " + dir_.file("cert.der"));
    ASSERT_EQ(body.status, 0);
    std::string pem = std::string(kHeader) + "\n" + body.out + kFooter + "\n";
    std::string lines = debug_lines([&] { EXPECT_EQ(decode(pem, 1).rc, -2); });
    EXPECT_NE(lines.find("CheckCompliance: Footer is not found right after the content"), std::string::npos);
    EXPECT_EQ(decode(pem, 0).bytes, der_hex());
}

TEST_F(Pem, LayoutChecks)
{
    // Lines of 64 characters and LF; the body's second line ends one
    // character early, the third one late.
    size_t body = pem_.find('\n') + 1;
    std::string short_line = pem_;
    // body + 65 is the start of the second body line (64 characters and an LF). Swapping its
    // characters 63 and 64 moves the LF one place earlier, giving a 63-character line followed by
    // a 65-character one.
    std::swap(short_line[body + 65 + 63], short_line[body + 65 + 64]);
    std::string after_footer = pem_ + "abc";
    // The last LF becomes CRLF. Strict mode accepts a CRLF after the footer, unlike other trailing
    // text.
    std::string two_after = pem_.substr(0, pem_.size() - 1) + "\r\n";
    // One leading space is enough for strict mode to refuse the header, while lax mode finds it
    // further in.
    std::string late_header = " " + pem_;
    std::string stripped = pem_;
    // Two spaces inside the first body line. Strict mode refuses the layout; lax mode cannot
    // decode them unless " " is passed as the strip set, as the check after the loop shows.
    stripped.insert(body + 3, "  ");
    struct Case {
        std::string text;
        int strict;
        int rc;
        const char *line;
    } cases[] = {
        {short_line, 1, -2, "Footer is not found right after the content"},
        {after_footer, 1, -2, "containes characters after the footer"},
        {two_after, 1, 0, nullptr},
        {late_header, 1, -2, "Base64Decode_PEM: Header is not at the top (1) - exit"},
        {late_header, 0, 0, nullptr},
        {pem_.substr(0, pem_.find(kFooter)), 1, -2, nullptr},
        {pem_.substr(0, pem_.find(kFooter)), 0, 0, nullptr},
        {stripped, 1, -2, nullptr},
        {stripped, 0, -1, "Cannot decode buffer (0) to PEM format"},
        {std::string(kHeader) + "\n" + kFooter + "\n", 1, -1, "Cannot decode buffer"},
    };
    // Each case runs under debug_lines so the logged text can be searched for the expected
    // message.
    for (const Case &c : cases) {
        Decoded d{};
        std::string lines = debug_lines([&] { d = decode(c.text, c.strict); });
        EXPECT_EQ(d.rc, c.rc) << c.text;
        if (c.rc == 0) {
            EXPECT_EQ(d.bytes, der_hex());
        }
        if (c.line) {
            EXPECT_NE(lines.find(c.line), std::string::npos) << lines;
        }
    }
    EXPECT_EQ(decode(stripped, 0, " ").bytes, der_hex());
    EXPECT_EQ(decode(short_line, 0).bytes, der_hex()) << "the decoder skips the line ends";
}

TEST_F(Pem, LogsNameTheHeaderAndSizeNeverTheText)
{
    std::string lines = debug_lines([&] { EXPECT_EQ(decode(pem_, 1).rc, 0); });
    EXPECT_NE(lines.find("Base64Decode_PEM: Start base64 decoding of " + std::to_string(pem_.size()) +
                         " characters, header is " + kHeader),
              std::string::npos)
        << lines;
    std::string first_body_line = pem_.substr(pem_.find('\n') + 1, 64);
    // The first 20 body characters must not appear anywhere in the log, so the decoder does not
    // log the text it decodes.
    EXPECT_EQ(lines.find(first_body_line.substr(0, 20)), std::string::npos) << lines;
}

TEST(PemArguments, BadArgumentsAndEncoding)
{
    unsigned char *out = nullptr;
    int len = 10;
    // A null text, a null header or a zero length is rejected with -3 before anything is decoded.
    EXPECT_EQ(Base64Decode_PEM(nullptr, &out, len, kHeader, kFooter, 1, nullptr), -3);
    EXPECT_EQ(Base64Decode_PEM("x", &out, len, nullptr, kFooter, 1, nullptr), -3);
    len = 0;
    EXPECT_EQ(Base64Decode_PEM("x", &out, len, kHeader, kFooter, 1, nullptr), -3);

    const unsigned char bytes[100] = {1, 2, 3};
    hvBinBuf data(bytes, sizeof bytes);
    fwString text;
    // Whatever the encoder writes must pass strict decoding and give the same 100 bytes back.
    ASSERT_EQ(Base64Encode_PEM(fwString("-----BEGIN CERTIFICATE-----\r\n"),
                               fwString("-----END CERTIFICATE-----\r\n"), data, text),
              0);
    Decoded d = decode(text.getstr(), 1);
    EXPECT_EQ(d.bytes, hex(bytes, sizeof bytes));
    // Encoding an empty buffer fails with -1.
    EXPECT_EQ(Base64Encode_PEM(fwString("h"), fwString("f"), hvBinBuf(), text), -1);

    std::string s = "a b\t c";
    // The space at index 1 stays while the tab and the space after index 2 go, so stripping starts
    // at the given index.
    EXPECT_EQ(StripString(s, 2, " \t"), 1);
    EXPECT_EQ(s, "a bc");
}

} // namespace
