// Reads arbitrary text as UTCTime and generalTime. A result is -1 or a
// signed 32-bit time; where the TLS library reads the same text as a time
// before 2038, both give the same seconds; and a time from 2 January 1970
// to the end of 2037 written back reads as the same seconds (1 January 1970
// reads as 0 whatever the time of day, and later times, which fields out of
// range can reach, read back at the start of 2038).
#include <openssl/asn1.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "cert/time/asn_time.h"

static const time_t kSecondDayOf1970 = 86400;
static const time_t kStartOf2038 = 2145916800;

static void check(int type, const uint8_t *data, size_t size)
{
    int len = static_cast<int>(size);
    time_t t = type == V_ASN1_UTCTIME ? fwUTCTime2time(data, len) : fwGeneralTime2time(data, len);
    if (t < INT32_MIN || t > INT32_MAX)
        abort();
    ASN1_TIME *asn = ASN1_STRING_type_new(type);
    ASN1_STRING_set(asn, data, len);
    struct tm tm = {};
    if (ASN1_TIME_check(asn) && ASN1_TIME_to_tm(asn, &tm) && tm.tm_year < 138 && tm.tm_year >= 70 &&
        !(tm.tm_year == 70 && tm.tm_mon == 0 && tm.tm_mday == 1) && data[len - 1] == 'Z' &&
        (type == V_ASN1_GENERALIZEDTIME ? len == 15 : len == 13)) {
        if (timegm(&tm) != t) {
            fprintf(stderr, "%.*s: %ld, the TLS library %ld\n", len, data, static_cast<long>(t),
                    static_cast<long>(timegm(&tm)));
            abort();
        }
    }
    ASN1_TIME_free(asn);
    if (t >= kSecondDayOf1970 && t < kStartOf2038) {
        ASN1_TIME *back = fwASN_Time_from_time(t);
        if (!back || fwASN_Time2time(back) != t)
            abort();
        ASN1_TIME_free(back);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > 64)
        return 0;
    check(V_ASN1_UTCTIME, data, size);
    check(V_ASN1_GENERALIZEDTIME, data, size);
    return 0;
}
