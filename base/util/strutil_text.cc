// Bounded formatting, tokenising and string copies.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/util/strutil.h"

int HvSnprintf(char *buf, size_t size, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    // vsnprintf reports the whole length it wanted, so n equal to size means the text was cut:
    // with size 4, "abcd" gives -1.
    if (n < 0 || (size_t)n >= size)
        return -1;
    return n;
}

char *hv_strtok(char *text, const char *separators)
{
    // Each thread keeps its own place, so two threads tokenising at once do not disturb each
    // other.
    static thread_local char *pos;
    return strtok_r(text, separators, &pos);
}

char *hv_strtok_r(char *text, const char *separators, char **pos)
{
    return strtok_r(text, separators, pos);
}

char *hv_strndup(const char *text, size_t n)
{
    return text ? strndup(text, n) : nullptr;
}

void hv_string_free(char *text)
{
    free(text);
}
