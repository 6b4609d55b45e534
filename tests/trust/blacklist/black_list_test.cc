// The black list of serial numbers: hexadecimal serials in, certificates
// found by serial, and the reference count that decides when it goes.
#include <gtest/gtest.h>

#include <string>

#include "cert/asntext/asn_int.h"
#include "trust/blacklist/fwcert_black_list.h"
#include "trust/blacklist/fwcert_black_list_imp.h"
#include "trust/validate/clock_at.h"
#include "trust/validate/trust_tool_certs.h"

namespace {

TEST(BlackListHex, DecodesExactlyTwoDigitsPerByte)
{
    struct Case {
        const char *text;
        int len;
        int rc;
        std::string bytes; // hex of what bin holds afterwards ("ee" fill kept on failure)
    };
    const Case cases[] = {
        {"0A1b", 2, 0, "0a1b"},  {"00ff", 2, 0, "00ff"},  {"FFfe", 2, 0, "fffe"},
        {"", 0, 0, "eeee"},      {"abc", 1, -1, "eeee"}, // odd length
        {"0a1b", 1, -1, "eeee"},                         // longer than the count
        {"0a", 2, -1, "eeee"},                           // shorter than the count
        {"0g", 1, -1, "eeee"},   {"-1", 1, -1, "eeee"},   {"+1", 1, -1, "eeee"},
        {" 1", 1, -1, "eeee"},   {"1 ", 1, -1, "eeee"},   {"0x", 1, -1, "eeee"},
        {"0a:1", 2, -1, "eeee"}, {"0a0g", 2, -1, "eeee"}, // a bad second byte leaves the first unwritten
    };
    for (const Case &c : cases) {
        unsigned char bin[2] = {0xee, 0xee};
        EXPECT_EQ(fwcert_hex_to_bin(c.text, bin, c.len), c.rc) << c.text;
        EXPECT_EQ(hex(bin, 2).substr(0, c.bytes.size()), c.bytes) << c.text;
    }
    unsigned char bin[1];
    EXPECT_EQ(fwcert_hex_to_bin(nullptr, bin, 1), -1);
    EXPECT_EQ(fwcert_hex_to_bin("00", nullptr, 1), -1);
    EXPECT_EQ(fwcert_hex_to_bin("", bin, -1), -1);
}

// Certificates whose serials the table below names.
struct SerialCerts {
    ToolCerts tool;
    CertPtr s0a1b = cert_with_serial(tool, "0x0A1B");
    CertPtr s0a1c = cert_with_serial(tool, "0x0A1C");
    CertPtr s80 = cert_with_serial(tool, "0x80");
    CertPtr sff = cert_with_serial(tool, "0xFF");
    CertPtr s_long = cert_with_serial(tool, "0x7f0102030405060708090a0b0c0d0e0f10111213");

    static const SerialCerts &get()
    {
        static const SerialCerts *certs = new SerialCerts;
        return *certs;
    }
};

TEST(BlackList, AddFromStringBansTheSerialsWritten)
{
    const SerialCerts &certs = SerialCerts::get();
    struct Case {
        const char *text;
        int rc;
        const fwCert *banned;     // found afterwards
        const fwCert *not_banned; // still not found
    };
    const Case cases[] = {
        {"0A1b", 0, certs.s0a1b.get(), certs.s0a1c.get()},
        // A set top bit is part of the number, not a sign.
        {"80", 0, certs.s80.get(), certs.sff.get()},
        // Leading zero bytes do not change the number.
        {"00ff", 0, certs.sff.get(), certs.s0a1c.get()},
        {"7f0102030405060708090a0b0c0d0e0f10111213", 0, certs.s_long.get(), certs.s0a1c.get()},
        {"", -1, nullptr, certs.s0a1c.get()},
        {"0a1", -1, nullptr, certs.s0a1c.get()},
        {"0a1g", -1, nullptr, certs.s0a1c.get()},
        {"-a1c", -1, nullptr, certs.s0a1c.get()},
        {" a1c", -1, nullptr, certs.s0a1c.get()},
    };
    for (const Case &c : cases) {
        fwcert_black_list *list = new fwcert_black_list(16);
        EXPECT_EQ(list->AddFromString(fwString(c.text)), c.rc) << c.text;
        if (c.banned) {
            EXPECT_EQ(list->IsExist(c.banned), 1) << c.text;
        }
        EXPECT_EQ(list->IsExist(c.not_banned), 0) << c.text;
        EXPECT_EQ(list->Size(), 16) << c.text;
        fwcert_black_list::free(list);
    }
}

TEST(BlackList, SerialAddedTwiceStaysListedOnceWithItsFirstTime)
{
    const SerialCerts &certs = SerialCerts::get();
    fwcert_black_list_imp list(4);
    {
        ClockAt first(1000000000);
        EXPECT_EQ(list.Add(*certs.s0a1b->SerialNum()), 1);
    }
    ClockAt later(1000000600);
    EXPECT_EQ(list.Add(*certs.s0a1b->SerialNum()), 0);
    EXPECT_EQ(list.AddFromString(fwString("0a1b")), 0);
    EXPECT_EQ(list.IsExist(certs.s0a1b.get()), 1);
    ASSERT_NE(list.GetTable(), nullptr);
    EXPECT_EQ(list.GetTable()->size(), 1u);
    // The revocation time is the validation clock's, from the first add.
    const fwCRLEntry *entry = list.GetEntry(certs.s0a1b->SerialNum());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->revoked, 1000000000);
    EXPECT_EQ(list.IsExist(nullptr), 0);
}

TEST(BlackList, CountStartsAtOneAndTheLastFreeDestroys)
{
    EXPECT_EQ(fwcert_black_list::save(nullptr), -2);
    EXPECT_EQ(fwcert_black_list::free(nullptr), 0);

    fwcert_black_list *list = new fwcert_black_list(4);
    EXPECT_EQ(fwcert_black_list::save(list), 2); // a holder
    EXPECT_EQ(fwcert_black_list::free(list), 1); // the holder lets go
    // The creator's reference still holds the list: it is usable.
    EXPECT_EQ(list->AddFromString(fwString("01")), 0);
    // The creator's free ends it (the sanitizer build sees a leak otherwise).
    EXPECT_EQ(fwcert_black_list::free(list), 0);
}

} // namespace
