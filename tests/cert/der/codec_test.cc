// Whole-buffer encoding and decoding, and reading objects from files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/util/planted_files.h"
#include "cert/asn1/fwasn_basic.h"
#include "cert/asn1/fwutils.h"
#include "cert/cert_test_support.h"
#include "cert/der/asn_file.h"
#include "cert/der/fwasn_codec.h"
#include "support/temp_dir.h"

namespace {

// Two encoders are tried on the same integer: one fills an hvBinBuf, the other writes into a
// caller's buffer of a given size and reports the encoded length through len.
TEST(Codec, EncodeIntoABufferMeasuresAndRefusesWhatDoesNotFit)
{
    fwAsnInt value;
    // The value is decoded from its own four-byte DER first, so every encode below must give back
    // the same eight hex digits.
    ASSERT_EQ(decode_hex(value, "02020100"), 0);
    hvBinBuf out;
    ASSERT_EQ(fwASN_EncodeBuf(value, out, 1), 0);
    EXPECT_EQ(hex(out), "02020100");

    // The buffer starts zeroed so that the refused encode below can be shown to have written
    // nothing.
    char buf[8] = {};
    // The value -9 is one no encoding can yield, so the next check proves that the measuring call
    // set len.
    int len = -9;
    EXPECT_EQ(fwASN_EncodeBuf(value, nullptr, 0, len, 1), 0);
    EXPECT_EQ(len, 4) << "a null buffer only measures";
    // Three bytes is one short of the four needed, so the call fails with -1.
    EXPECT_EQ(fwASN_EncodeBuf(value, buf, 3, len, 1), -1);
    EXPECT_EQ(buf[0], 0) << "nothing written when it does not fit";
    EXPECT_EQ(fwASN_EncodeBuf(value, buf, 4, len, 1), 0);
    EXPECT_EQ(hex(reinterpret_cast<unsigned char *>(buf), 4), "02020100");

    // A default-built fwASN_Signed cannot be encoded; the failure shows both as -1 and as a debug
    // line naming its content encoder.
    fwASN_Signed empty_signed;
    std::string lines = debug_lines([&] { EXPECT_EQ(fwASN_EncodeBuf(empty_signed, out, 1), -1); });
    EXPECT_NE(lines.find("fwASN_Signed::BEncContent"), std::string::npos) << lines;
}

TEST(Codec, DecodeTakesExactlyTheWholeBuffer)
{
    // Here der is the hex input, rc the expected return, and line a debug text that must appear,
    // or null when none is checked.
    struct Case {
        const char *der;
        int rc;
        const char *line;
    } cases[] = {
        {"020105", 0, nullptr},
        {"0201050000", -1, "fwASN_DecodeBuf not all the buffer was decoded"},
        {"0202", -1, "BDecPdu failed to decoded"},
        {"0401ff", -1, "BDecPdu failed to decoded"},
    };
    // Decoding must use up every byte: bytes left over fail with the "not all the buffer" line,
    // and input too short or not fitting an integer fails inside BDecPdu.
    for (const Case &c : cases) {
        Bytes der = unhex(c.der);
        fwAsnInt value;
        std::string lines = debug_lines([&] {
            EXPECT_EQ(fwASN_DecodeBuf(value, reinterpret_cast<const char *>(der.data()),
                                      static_cast<int>(der.size())),
                      c.rc)
                << c.der;
        });
        if (c.line) {
            EXPECT_NE(lines.find(c.line), std::string::npos) << c.der << ": " << lines;
        }
    }
}

TEST(Codec, OctetString)
{
    hvBinBuf out;
    const unsigned char bytes[] = {1, 2, 3};
    // Tag, a one-byte length and the three bytes give five bytes, ten hex digits.
    EXPECT_EQ(asn1_der_encode_octet_string(bytes, 3, out), 0);
    EXPECT_EQ(hex(out), "0403010203");
    // A zero length still writes the two-byte header, and out is replaced rather than appended to.
    EXPECT_EQ(asn1_der_encode_octet_string(bytes, 0, out), 0);
    EXPECT_EQ(hex(out), "0400");
    out.Clear();
    // A negative length or a null pointer is refused with a nonzero return, here the length
    // itself, and the cleared buffer stays empty.
    EXPECT_EQ(asn1_der_encode_octet_string(bytes, -5, out), -5);
    EXPECT_EQ(asn1_der_encode_octet_string(nullptr, 2, out), 2);
    EXPECT_EQ(out.Len(), 0u);
}

// Content starting with "{asn}" in either case is hex text turned into bytes; other content is
// read as DER, and content too short for that fails with a read error.
TEST(AsnFile, RawDerAndTheHexForm)
{
    TempDir dir;
    struct Case {
        std::string content;
        int rc;
        std::string bytes_or_error;
    } cases[] = {
        {"{asn}3082000102ff", 0, "3082000102ff"},
        {"{ASN}", 0, ""},
        {std::string("\x30\x03\x02\x01\x05", 5), 0, "3003020105"},
        {"{ASN}308", -1, "illegal length (3) for hex data in file "},
        {"abcd", -1, "Error reading data from file "},
    };
    for (const Case &c : cases) {
        std::string path = dir.write("object", c.content);
        hvBinBuf out;
        // The error text embeds the path, so the buffer is sized from the path plus a fixed
        // margin.
        std::vector<char> err(path.size() + 61, '\0');
        EXPECT_EQ(fwCert_AsnBufFromFile(path.c_str(), out, err.data()), c.rc) << c.content;
        // An odd count of hex digits after the marker gives the illegal-length message, and the
        // too-short raw file gets a hint added after the path.
        if (c.rc == 0)
            EXPECT_EQ(hex(out), c.bytes_or_error) << c.content;
        else
            EXPECT_EQ(std::string(err.data()),
                      c.bytes_or_error + path + (c.content == "abcd" ? ", maybe file too small?" : ""));
    }
    // A missing file fails at the open, and the message ends with the system's error text.
    hvBinBuf out;
    char err[128];
    EXPECT_EQ(fwCert_AsnBufFromFile(dir.file("missing").c_str(), out, err), -1);
    EXPECT_EQ(std::string(err), "Error opening file " + dir.file("missing") + ": No such file or directory");
}

// A FIFO, a directory or an oversized file under the name is refused at
// once, the reason naming the file and why.
TEST(AsnFile, WhatIsNotARegularFileWithinTheCapIsRefusedAtOnce)
{
    TempDir dir;
    for (const PlantedCase &c : planted_cases()) {
        const std::string path = dir.file("object_" + std::to_string(int(c.kind)));
        // Each kind is planted at 64 MiB, so the size cap is also exceeded where it applies.
        ASSERT_TRUE(plant(c.kind, path, size_t(64) << 20)) << c.name;
        hvBinBuf out;
        std::vector<char> err(path.size() + 61, '\0');
        int rc = 0;
        // The call is timed: it must return within a second, so neither a FIFO nor a large file
        // can stall it.
        EXPECT_LT(seconds_taken([&] { rc = fwCert_AsnBufFromFile(path.c_str(), out, err.data()); }), 1.0)
            << c.name;
        EXPECT_EQ(rc, -1) << c.name;
        // rfind with a start of 0 only matches at the front, so this checks that the message
        // begins with the open-error text and the reason.
        EXPECT_EQ(std::string(err.data()).rfind("Error opening file " + path + ": " + c.reason, 0), 0u)
            << c.name << ": " << err.data();
    }
}

} // namespace
