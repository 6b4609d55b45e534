// ASN.1 times and seconds since 1970 (UTC). Times are signed 32-bit seconds:
// a year after 2037 counts as 1 January 2038 at the same time of day, and a
// negative result means no time or a failure.
#pragma once

#include <ctime>

#include <openssl/asn1.h>

// The seconds of a Time value (utcTime or generalTime); -1 for null or
// another type.
time_t fwASN_Time2time(const ASN1_TIME *t);
// YYMMDDHHMMZ or YYMMDDHHMMSSZ (a year of 49 or less is 20YY, 50 or more
// 19YY); -1 for another form or a field that is not digits. "700101" gives 0
// whatever the time of day.
time_t fwUTCTime2time(const unsigned char *text, int len);
// YYYYMMDDHHMMSSZ; -1 for another form or a field that is not digits.
// "19700101" gives 0 whatever the time of day.
time_t fwGeneralTime2time(const unsigned char *text, int len);
// The broken-down UTC time as seconds (fields out of range carry over as
// timegm carries them); daylight saving is cleared.
time_t fwTm2time(struct tm *tm);
// A new Time of t (the caller frees it): a utcTime before 2050, a
// generalTime from then on; null for a negative t.
ASN1_TIME *fwASN_Time_from_time(long t);
// A ctime-like text of the local time of t without the line end, such as
// "Mon Jan 2 03:04:05 2006"; out holds 28 characters.
void fwCtime_no_nl(long t, char *out);
