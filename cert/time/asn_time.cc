// Conversions between ASN.1 times and seconds.
#include <cstdint>
#include <cstdio>

#include "base/debug/debug_gate.h"
#include "base/util/timeutil.h"
#include "cert/time/asn_time.h"
#include "crypto/util/ossl_owner.h"

#define TIME_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

namespace {

// Two digits as a number; -1 when either is not a digit.
int two_digits(const unsigned char *p)
{
    // Both characters are checked before any arithmetic, so a non-digit never turns into a wrong
    // number.
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9')
        return -1;
    return (p[0] - '0') * 10 + (p[1] - '0');
}

// Days from 1970-01-01 to the date (proleptic Gregorian calendar).
long long days_from_civil(long long y, unsigned m, unsigned d)
{
    // Years count from March so that the leap day ends a year, which puts January and February in
    // the previous year. For 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and
    // 4*146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Negative years round toward minus infinity, so yoe stays within 0 to 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Reads count two-digit fields from text; false when one is not digits.
bool fields(const unsigned char *text, int count, int *out)
{
    // Fields are read at even offsets, two characters each; the callers check the length first, so
    // count*2 characters are present.
    for (int i = 0; i < count; ++i)
        if ((out[i] = two_digits(text + 2 * i)) < 0)
            return false;
    return true;
}

time_t from_fields(int year, int mon, int day, int hour, int min, int sec)
{
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = mon - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = min;
    tm.tm_sec = sec;
    return fwTm2time(&tm);
}

} // namespace

time_t fwTm2time(struct tm *tm)
{
    if (!tm)
        return -1;
    // Daylight saving is cleared because the fields are taken as UTC.
    tm->tm_isdst = 0;
    // Seconds are signed 32-bit: later years stand at the start of 2038.
    if (tm->tm_year > 137) {
        tm->tm_year = 138;
        tm->tm_mon = 0;
        tm->tm_mday = 1;
    }
    // The month carries into the year as timegm carries it; days, hours,
    // minutes and seconds simply add.
    long long year = 1900LL + tm->tm_year + tm->tm_mon / 12;
    int mon = tm->tm_mon % 12;
    if (mon < 0) {
        mon += 12;
        --year;
    }
    // The first day of the month is the anchor and tm_mday - 1 is added, so a day past the end of
    // the month runs into the next month.
    long long days = days_from_civil(year, static_cast<unsigned>(mon + 1), 1) + tm->tm_mday - 1;
    long long t = days * 86400 + tm->tm_hour * 3600LL + tm->tm_min * 60LL + tm->tm_sec;
    // Before December 1901, or past January 2038 (fields out of range carry
    // over the clamp above), a signed 32-bit time has no value.
    return t < INT32_MIN || t > INT32_MAX ? -1 : static_cast<time_t>(t);
}

time_t fwUTCTime2time(const unsigned char *text, int len)
{
    // The trailing Z is required; the two lengths are the forms without and with seconds.
    if (!text || (len != 11 && len != 13) || text[len - 1] != 'Z')
        return -1;
    int f[6] = {0, 0, 0, 0, 0, 0};
    // (len - 1)/2 gives five fields for length 11 and six for length 13; without seconds, f[5]
    // keeps its 0.
    if (!fields(text, (len - 1) / 2, f))
        return -1;
    if (f[0] == 70 && f[1] == 1 && f[2] == 1)
        return 0;
    // For example, 49 gives 2049 and 50 gives 1950.
    return from_fields(f[0] <= 49 ? 2000 + f[0] : 1900 + f[0], f[1], f[2], f[3], f[4], f[5]);
}

time_t fwGeneralTime2time(const unsigned char *text, int len)
{
    if (!text || len != 15 || text[14] != 'Z')
        return -1;
    int f[7];
    if (!fields(text, 7, f))
        return -1;
    if (f[0] == 19 && f[1] == 70 && f[2] == 1 && f[3] == 1)
        return 0;
    // The year is built from its two halves, for example 20 and 50 give 2050; years past 2037 then
    // meet the clamp in fwTm2time.
    return from_fields(f[0] * 100 + f[1], f[2], f[3], f[4], f[5], f[6]);
}

time_t fwASN_Time2time(const ASN1_TIME *t)
{
    if (!t)
        return -1;
    if (t->type == V_ASN1_UTCTIME)
        return fwUTCTime2time(t->data, t->length);
    if (t->type == V_ASN1_GENERALIZEDTIME)
        return fwGeneralTime2time(t->data, t->length);
    TIME_DEBUG("fwASN_Time2time: unknown time type %d", t->type);
    return -1;
}

ASN1_TIME *fwASN_Time_from_time(long t)
{
    if (t < 0)
        return nullptr;
    time_t tt = static_cast<time_t>(t);
    struct tm *tm = hv_gmtime(&tt);
    if (!tm)
        return nullptr;
    char text[32];
    int year = tm->tm_year + 1900;
    int type;
    if (year < 2050) {
        type = V_ASN1_UTCTIME;
        // year % 100 keeps two digits; for example, 2037 writes 37, which fwUTCTime2time reads
        // back as 2037.
        snprintf(text, sizeof text, "%02d%02d%02d%02d%02d%02dZ", year % 100, tm->tm_mon + 1, tm->tm_mday,
                 tm->tm_hour, tm->tm_min, tm->tm_sec);
    } else {
        type = V_ASN1_GENERALIZEDTIME;
        snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02dZ", year, tm->tm_mon + 1, tm->tm_mday,
                 tm->tm_hour, tm->tm_min, tm->tm_sec);
    }
    OsslPtr<ASN1_TIME> out(ASN1_STRING_type_new(type));
    // If setting the text fails, out still owns the new string and frees it on return.
    if (out && !ASN1_STRING_set(out.get(), text, -1))
        return nullptr;
    return out.release();
}

void fwCtime_no_nl(long t, char *out)
{
    static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Every branch writes through snprintf with a limit of 28, so longer text is cut to fit.
    if (t < 0) {
        TIME_DEBUG("fwCtime_no_nl: time delivered to function < 0");
        snprintf(out, 28, "Invalid time information");
        return;
    }
    time_t tt = static_cast<time_t>(t);
    struct tm *tm = hv_localtime(&tt);
    // The weekday and month are checked before they index the name tables.
    if (!tm || tm->tm_wday < 0 || tm->tm_wday > 6 || tm->tm_mon < 0 || tm->tm_mon > 11) {
        snprintf(out, 28, "Time information is invalid");
        return;
    }
    snprintf(out, 28, "%s %s %d %02d:%02d:%02d %d", days[tm->tm_wday], months[tm->tm_mon], tm->tm_mday,
             tm->tm_hour, tm->tm_min, tm->tm_sec, tm->tm_year + 1900);
}
