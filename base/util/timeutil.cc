// Time texts and per-thread broken-down times.
#include <cstdio>
#include <cstring>

#include "base/debug/internal/debug_internal.h"
#include "base/util/timeutil.h"

int log_fulldate = 0;

static const char UNKNOWN_TIME[] = "unknown time";

time_t fw_systime()
{
    return time(nullptr);
}

static bool local(time_t t, struct tm *tm)
{
    // Because 0 stands for now, the epoch itself cannot be shown by these texts.
    if (t == 0)
        t = time(nullptr);
    return localtime_r(&t, tm) != nullptr;
}

static const char *month(const struct tm &tm)
{
    // The % 12 keeps the index within the twelve names, even for a tm_mon outside 0 to 11.
    return td__month_names[tm.tm_mon % 12];
}

static int format_sltime(const struct tm &tm, char *buf, size_t size)
{
    return snprintf(buf, size, "%2d%s%d %2d:%02d:%02d", tm.tm_mday, month(tm), tm.tm_year + 1900, tm.tm_hour,
                    tm.tm_min, tm.tm_sec);
}

const char *ltime(time_t t)
{
    static char buf[64];
    // No real day of the year is negative, so the first call always writes
    // the full date, on 1 January too.
    static int last_yday = -1;
    struct tm tm;
    if (!local(t, &tm))
        return UNKNOWN_TIME;
    // log_fulldate takes precedence over the day check, but last_yday is still updated on every
    // call. Clearing log_fulldate later therefore resumes with the short form on the same day.
    if (log_fulldate)
        format_sltime(tm, buf, sizeof buf);
    else if (tm.tm_yday == last_yday)
        snprintf(buf, sizeof buf, "%2d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    else
        snprintf(buf, sizeof buf, "Date: %s %d, %d\n%2d:%02d:%02d", month(tm), tm.tm_mday, tm.tm_year + 1900,
                 tm.tm_hour, tm.tm_min, tm.tm_sec);
    last_yday = tm.tm_yday;
    return buf;
}

const char *daytime(time_t t)
{
    static char buf[32];
    struct tm tm;
    if (!local(t, &tm))
        return UNKNOWN_TIME;
    snprintf(buf, sizeof buf, "%2d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

const char *longtime(time_t t)
{
    static char buf[32];
    struct tm tm;
    // longtime and dashtime give null where the other texts give "unknown time".
    if (!local(t, &tm))
        return nullptr;
    snprintf(buf, sizeof buf, "%d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

const char *dashtime(time_t t)
{
    static char buf[32];
    struct tm tm;
    if (!local(t, &tm))
        return nullptr;
    // Years from 2000 on print in full: tm_year 124 gives 2024. Earlier years print tm_year as it
    // stands, so 1999 shows as 99.
    int year = tm.tm_year >= 100 ? tm.tm_year + 1900 : tm.tm_year;
    snprintf(buf, sizeof buf, "%d-%s-%d", tm.tm_mday, month(tm), year);
    return buf;
}

const char *sltime(time_t t)
{
    static char buf[64];
    struct tm tm;
    if (!local(t, &tm))
        return UNKNOWN_TIME;
    format_sltime(tm, buf, sizeof buf);
    return buf;
}

char *sltime_r(time_t t, char *buf, int *size)
{
    if (!size)
        return nullptr;
    // A null buf is a size query: *size becomes 64, the size of the text buffer below, and nothing
    // is written.
    if (!buf) {
        *size = 64;
        return nullptr;
    }
    struct tm tm;
    char text[64];
    int len;
    if (local(t, &tm))
        len = format_sltime(tm, text, sizeof text);
    else
        len = snprintf(text, sizeof text, "%s", UNKNOWN_TIME);
    // Example: when the time cannot be converted, the text is "unknown time", 12 characters. A
    // *size of 12 is then refused and set to 13.
    if (len < 0 || len + 1 > *size) {
        *size = len < 0 ? 64 : len + 1;
        return nullptr;
    }
    memcpy(buf, text, len + 1);
    *size = len + 1;
    return buf;
}

int date_eq(time_t a, time_t b)
{
    struct tm ta, tb;
    // Here 0 is not turned into now; it is compared as the epoch itself.
    if (!localtime_r(&a, &ta) || !localtime_r(&b, &tb))
        return 0;
    // Two times match when they fall on the same local calendar day, with both year and day of the
    // year equal.
    return ta.tm_year == tb.tm_year && ta.tm_yday == tb.tm_yday;
}

struct tm *hv_gmtime(const time_t *t)
{
    // Each of these functions has its own per-thread result. An answer is overwritten only by the
    // same function's next call in that thread, never by one of the others.
    static thread_local struct tm result;
    return t ? gmtime_r(t, &result) : nullptr;
}

struct tm *hv_localtime(const time_t *t)
{
    static thread_local struct tm result;
    return t ? localtime_r(t, &result) : nullptr;
}

struct tm *hv_localtime_r(const time_t *t)
{
    static thread_local struct tm result;
    return t ? localtime_r(t, &result) : nullptr;
}

// ctime and asctime texts are at most 26 bytes with their newline.
char *hv_ctime_nl(const time_t *t)
{
    static thread_local char result[30];
    return t ? ctime_r(t, result) : nullptr;
}

static char *strip_newline(char *text)
{
    if (text) {
        size_t n = strlen(text);
        // Only one trailing newline is removed, and a null from ctime_r or asctime_r passes
        // straight through.
        if (n > 0 && text[n - 1] == '\n')
            text[n - 1] = '\0';
    }
    return text;
}

char *hv_ctime(const time_t *t)
{
    static thread_local char result[30];
    // This is the same ctime_r text as hv_ctime_nl, but in its own buffer and with the newline
    // cut.
    return t ? strip_newline(ctime_r(t, result)) : nullptr;
}

char *hv_asctime_nl(const struct tm *tm)
{
    static thread_local char result[30];
    return tm ? asctime_r(tm, result) : nullptr;
}

char *hv_asctime(const struct tm *tm)
{
    static thread_local char result[30];
    return tm ? strip_newline(asctime_r(tm, result)) : nullptr;
}
