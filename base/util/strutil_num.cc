// Numbers to and from text.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/util/strutil.h"

const char *fw_itos(int value)
{
    // This is one buffer for the whole process, so the next call overwrites it. The 16 bytes hold
    // any 32-bit int with its sign and the 0.
    static char buf[16];
    snprintf(buf, sizeof buf, "%d", value);
    return buf;
}

static char *heap_format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static char *heap_format(const char *fmt, ...)
{
    // The 32 bytes hold any number these three callers format. strdup's null, when memory runs
    // out, is handed to the caller.
    char buf[32];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return strdup(buf);
}

char *itos(int value)
{
    return heap_format("%d", value);
}
char *xtoa(unsigned value)
{
    return heap_format("%x", value);
}
char *xtos(const void *value)
{
    return heap_format("%" PRIxPTR, (uintptr_t)value);
}

unsigned long atox(const char *text)
{
    // strtoul stops at the first character that is not a digit, so "1fz" gives 0x1f. Text with no
    // digits, or a null text, gives 0.
    return text ? strtoul(text, nullptr, 16) : 0;
}
uint64_t hv_atoui64(const char *text)
{
    return text ? strtoull(text, nullptr, 10) : 0;
}
uint64_t hv_hex_strtoui64(const char *text)
{
    return text ? strtoull(text, nullptr, 16) : 0;
}
int64_t hv_atoi64(const char *text)
{
    return text ? strtoll(text, nullptr, 10) : 0;
}

char *hv_ui64toa(uint64_t value, char *buf, size_t size)
{
    if (buf && size > 0)
        snprintf(buf, size, "%llu", (unsigned long long)value);
    return buf;
}

char *hv_i64toa(int64_t value, char *buf, size_t size)
{
    if (buf && size > 0)
        snprintf(buf, size, "%lld", (long long)value);
    return buf;
}

const char *stf(int flag)
{
    return flag ? "true" : "false";
}
int tf(const char *text)
{
    // Only the first character counts: "true", "t" and "tx" all give 1, and anything else, null
    // included, gives 0. is_false does the same with 'f'.
    return text && text[0] == 't';
}
int is_false(const char *text)
{
    return text && text[0] == 'f';
}
