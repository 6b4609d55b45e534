// INTEGER values as bytes and text.
#include <gtest/gtest.h>

#include <memory>

#include "cert/asntext/asn_int.h"
#include "cert/cert_test_support.h"

namespace {

// Decodes the DER into a new heap integer. A decode failure is reported, but the value is still
// returned so the caller's checks go on.
std::unique_ptr<fwAsnInt> integer(const char *der)
{
    auto value = std::make_unique<fwAsnInt>();
    EXPECT_EQ(decode_hex(*value, der), 0) << der;
    return value;
}

TEST(AsnInt, BytesAndText)
{
    struct Case {
        const char *der;
        const char *bytes, *text, *log_text;
    } cases[] = {
        {"020100", "00", "0", "0"},
        {"0201ff", "ff", "4294967295", "4294967295"}, // -1: its content octet
        {"020300ffff", "ffff", "65535", "65535"},
        {"0203008000", "8000", "32768", "32768"},
        {"020400ffffff", "ffffff", "16777215", "16777215"},
        {"02050080000000", "0080000000", "0080000000", "00 80 00 00 00 "},
        {"0209010203040506070809", "010203040506070809", "010203040506070809", "01 02 03 04 05 06 07 08 09 "},
    };
    // For each value the test checks the length query, a buffer one byte short, the byte copy, the
    // hvBinBuf copy and both text forms.
    for (const Case &c : cases) {
        auto value = integer(c.der);
        unsigned char buf[16];
        // A null buffer with size 0 only asks for the length, and that length sizes the calls that
        // follow.
        int len = AsnInt2Buf(value.get(), nullptr, 0);
        ASSERT_GT(len, 0) << c.der;
        // A buffer one byte too small must fail with -1 rather than truncate.
        EXPECT_EQ(AsnInt2Buf(value.get(), buf, len - 1), -1) << c.der;
        EXPECT_EQ(AsnInt2Buf(value.get(), buf, sizeof buf), len);
        EXPECT_EQ(hex(buf, static_cast<size_t>(len)), c.bytes) << c.der;
        hvBinBuf bin;
        EXPECT_EQ(AsnInt2BinBuf(value.get(), bin), len);
        EXPECT_EQ(hex(bin), c.bytes);
        // Per the cases, contents of up to four octets print in decimal as an unsigned value, so
        // the lone 0xff gives 4294967295. Longer contents print as hex with every octet kept, and
        // the log form puts a space after each octet.
        EXPECT_STREQ(fwAsnInt_2_string(value.get()).getstr(), c.text) << c.der;
        EXPECT_STREQ(fwAsnInt_2_log_string(value.get()).getstr(), c.log_text) << c.der;
    }
    // A null integer fails the length query with -1 and prints as "null".
    EXPECT_EQ(AsnInt2Buf(nullptr, nullptr, 0), -1);
    EXPECT_STREQ(fwAsnInt_2_string(nullptr).getstr(), "null");
}

TEST(AsnInt, FromBytesAndSameSerialNumber)
{
    const unsigned char bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05};
    // AsnIntFromBuf returns a heap object, which the unique_ptr owns here.
    std::unique_ptr<fwAsnInt> value(AsnIntFromBuf(bytes, sizeof bytes));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(encode_hex(*value), "02050102030405");
    const unsigned char negative[] = {0xff, 0x00};
    // The bytes are used as given: the leading 0xff stays, so the result is a negative INTEGER and
    // no zero pad is added.
    std::unique_ptr<fwAsnInt> minus(AsnIntFromBuf(negative, sizeof negative));
    EXPECT_EQ(encode_hex(*minus), "0202ff00");
    // A zero length is rejected with null, and a debug line names the bad argument.
    std::string lines = debug_lines([&] { EXPECT_EQ(AsnIntFromBuf(bytes, 0), nullptr); });
    EXPECT_NE(lines.find("AsnIntFromBuf: at least one argument is invalid"), std::string::npos);

    auto same = integer("02050102030405");
    // Only identical content octets compare as 1. A different value or a null side gives 0.
    EXPECT_EQ(fwCert_IsSameSerialNumber(value.get(), same.get()), 1);
    EXPECT_EQ(fwCert_IsSameSerialNumber(value.get(), minus.get()), 0);
    EXPECT_EQ(fwCert_IsSameSerialNumber(value.get(), nullptr), 0);
    // FreeAsnInt accepts null.
    FreeAsnInt(nullptr);
}

} // namespace
