// ASN.1 times and seconds: the fixed cases, the 2038 clamp, non-digit
// fields, and agreement with the TLS library's own reading.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "cert/cert_test_support.h"
#include "cert/time/asn_time.h"

namespace {

// A 15-character text goes to the GeneralizedTime reader and anything else to the UTCTime reader,
// so the 17-character offset form, for example, is read as UTCTime and gives -1.
time_t from_text(const char *text)
{
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    int len = static_cast<int>(strlen(text));
    return len == 15 ? fwGeneralTime2time(t, len) : fwUTCTime2time(t, len);
}

TEST(AsnTime, TextToSeconds)
{
    // Worked values: 2049 keeps its time of day on 1 January 2038, so 2145916800 + 86399 =
    // 2146003199, just as 2040's 12:34:56 gives 2145916800 + 45296. Two-digit years from 50 read
    // as 19xx, so 50 is 1950 at -631152000. Any time on 1 January 1970 reads 0. A ten-digit UTC
    // text has no seconds and gives 23:59:00 on 31 December 1999, 60 below 946684800.
    struct Case {
        const char *text;
        time_t seconds;
    } cases[] = {
        {"000101000000Z", 946684800},
        {"491231235959Z", 2146003199}, // 2049 counts as 1 January 2038
        {"500101000000Z", -631152000},
        {"700101120000Z", 0},
        {"7001011200Z", 0},
        {"9912312359Z", 946684740},
        {"20400615123456Z", 2145962096},
        {"19700101235959Z", 0},
        {"19991231235959Z", 946684799},
        {"00000101000000Z", -1}, // before any 32-bit time
        {"0001010000000Z", -1},  // twelve characters and the Z
        {"000101000000+0100", -1},
        {"000101000000", -1},
        {"2040061512345Z", -1},
        {"20400615123456.5Z", -1},
        // Fields that are not digits.
        {"0a0101000000Z", -1},
        {"00010100 000Z", -1},
        {"0001010000-1Z", -1},
        {"2040x615123456Z", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(from_text(c.text), c.seconds) << c.text;
    // A null text gives -1 whatever the length.
    EXPECT_EQ(fwUTCTime2time(nullptr, 13), -1);
}

TEST(AsnTime, AgreesWithTheTlsLibraryUpTo2037)
{
    // The fixed seed repeats the same 2000 draws, from the first second of 1950 to the last of
    // 2037, below the 2038 clamp.
    std::mt19937 rng(11);
    std::uniform_int_distribution<long> seconds(-631152000, 2145916799);
    for (int i = 0; i < 2000; ++i) {
        time_t t = seconds(rng);
        ASN1_TIME *utc = ASN1_UTCTIME_set(nullptr, t);
        ASN1_GENERALIZEDTIME *general = ASN1_GENERALIZEDTIME_set(nullptr, t);
        struct tm tm = {};
        ASSERT_EQ(ASN1_TIME_to_tm(utc, &tm), 1);
        EXPECT_EQ(fwASN_Time2time(utc), timegm(&tm)) << t;
        EXPECT_EQ(fwASN_Time2time(general), t);
        ASN1_TIME_free(utc);
        ASN1_GENERALIZEDTIME_free(general);
    }
}

// UTCTime is written up to the last second of 2049, past the readers' 2038 clamp, and
// GeneralizedTime from 2524608000, the start of 2050.
TEST(AsnTime, SecondsToTime)
{
    struct Case {
        long seconds;
        int type;
        const char *text;
    } cases[] = {
        {0, V_ASN1_UTCTIME, "700101000000Z"},
        {946684799, V_ASN1_UTCTIME, "991231235959Z"},
        {2145916800, V_ASN1_UTCTIME, "380101000000Z"},
        {2524607999, V_ASN1_UTCTIME, "491231235959Z"},
        {2524608000, V_ASN1_GENERALIZEDTIME, "20500101000000Z"},
    };
    for (const Case &c : cases) {
        ASN1_TIME *t = fwASN_Time_from_time(c.seconds);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->type, c.type) << c.seconds;
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(t->data), static_cast<size_t>(t->length)),
                  c.text);
        ASN1_TIME_free(t);
    }
    // -1 gives no time at all.
    EXPECT_EQ(fwASN_Time_from_time(-1), nullptr);

    ASN1_STRING *other = ASN1_STRING_type_new(V_ASN1_IA5STRING);
    // An IA5String is not a time type: the debug lines name its tag 22 and the result is -1.
    std::string lines = debug_lines([&] { EXPECT_EQ(fwASN_Time2time(other), -1); });
    EXPECT_NE(lines.find("fwASN_Time2time: unknown time type 22"), std::string::npos);
    ASN1_STRING_free(other);
    EXPECT_EQ(fwASN_Time2time(nullptr), -1);
}

TEST(AsnTime, CtimeWithoutLineEnd)
{
    // TZ is saved and set to UTC so the expected texts hold, then restored afterwards, or removed
    // if it was unset.
    const char *saved = getenv("TZ");
    std::string old = saved ? saved : "";
    setenv("TZ", "UTC", 1);
    tzset();
    char out[28];
    fwCtime_no_nl(0, out);
    // The day of month is not padded, and -1 prints a fixed text in place of a date.
    EXPECT_STREQ(out, "Thu Jan 1 00:00:00 1970");
    fwCtime_no_nl(1136171045, out);
    EXPECT_STREQ(out, "Mon Jan 2 03:04:05 2006");
    fwCtime_no_nl(-1, out);
    EXPECT_STREQ(out, "Invalid time information");
    if (saved)
        setenv("TZ", old.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

} // namespace
