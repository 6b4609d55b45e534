// Time texts. ltime, daytime, longtime, dashtime and sltime answer in
// process-wide static buffers that the next call overwrites; the hv_ forms
// keep their results per thread. A time of 0 means now.
#pragma once

#include <ctime>

// Set once times are shown with their full date; ltime then always writes
// day, month and year.
extern int log_fulldate;

time_t fw_systime();
// The time of day; the first call of a day starts with a "Date:" line.
const char *ltime(time_t t);
const char *daytime(time_t t);
const char *longtime(time_t t);
const char *dashtime(time_t t);
const char *sltime(time_t t);
// sltime into buf; *size becomes the text's length + 1, or the needed size
// when buf is null or too small (then the result is null).
char *sltime_r(time_t t, char *buf, int *size);
int date_eq(time_t a, time_t b);

struct tm *hv_gmtime(const time_t *t);
struct tm *hv_localtime(const time_t *t);
struct tm *hv_localtime_r(const time_t *t);
char *hv_ctime_nl(const time_t *t);
char *hv_ctime(const time_t *t);
char *hv_asctime_nl(const struct tm *tm);
char *hv_asctime(const struct tm *tm);
