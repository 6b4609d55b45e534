// Hexadecimal digits and byte strings kept as text, last byte first.
#include <cstdio>
#include <cstring>

#include "base/debug/debug.h"
#include "base/util/strutil.h"

int is_hex(int c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Only lowercase letters count here, so 'A' to 'F' give -1; new_get_hexval adds them.
int get_hexval(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

int new_get_hexval(int c)
{
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return get_hexval(c);
}

int str_to_bin(const char *text, unsigned char *value)
{
    if (!text || !value)
        return -1;
    // Each character is cast to unsigned char first, so a byte above 127 is not passed in as a
    // negative value.
    int hi = new_get_hexval((unsigned char)text[0]);
    if (hi < 0)
        return -1;
    // text[1] is read only once text[0] is a digit, so for "a" it is the closing 0, giving the
    // value 10 and a result of 1.
    int lo = new_get_hexval((unsigned char)text[1]);
    if (lo < 0) {
        *value = (unsigned char)hi;
        return 1;
    }
    *value = (unsigned char)(hi << 4 | lo);
    return 2;
}

// A pair that cannot be converted, or lies past the end of the text, takes
// the value of the pair before it (0 for the first pair).
int string_to_bytes(const char *text, unsigned char *buf, int count)
{
    if (!text || !buf || count <= 0)
        return 0;
    // The scan stops at the 2 * count digits needed, so the text may run on, or end early, past
    // them.
    size_t avail = strnlen(text, (size_t)count * 2);
    unsigned char last = 0;
    for (int i = 0; i < count; i++) {
        size_t at = (size_t)i * 2;
        unsigned char v;
        if (at < avail && str_to_bin(text + at, &v) > 0) {
            last = v;
        } else if (herror__gate()) {
            char c1 = at < avail ? text[at] : ' ';
            char c2 = at + 1 < avail ? text[at + 1] : ' ';
            herror_func(0, 0, "string_to_bytes: failed to convert string to bin. str=%c%c ", c1, c2);
        }
        // Example: with "0102" and count 3, the pairs give 01 and 02, and the missing third pair
        // repeats 02. buf becomes 02 02 01 and 2 is returned.
        buf[count - 1 - i] = last;
    }
    return last;
}

int old_string_to_bytes(const char *text, unsigned char *buf, int count)
{
    if (!text || !buf || count <= 0)
        return 0;
    size_t avail = strnlen(text, (size_t)count * 2);
    unsigned last = 0;
    for (int i = 0; i < count; i++) {
        size_t at = (size_t)i * 2;
        unsigned v;
        // sscanf skips leading blanks before reading up to two digits, and a pair that fails keeps
        // the previous value without being reported.
        if (at < avail && sscanf(text + at, "%02x", &v) == 1)
            last = v & 0xff;
        buf[count - 1 - i] = (unsigned char)last;
    }
    return (int)last;
}

void bytes_to_string(const unsigned char *bytes, char *out, int len)
{
    static const char digits[] = "0123456789abcdef";
    if (!out)
        return;
    int o = 0;
    // out needs room for 2 * len + 1 bytes; a len of zero or below writes only the 0.
    for (int i = len - 1; i >= 0; i--) {
        out[o++] = digits[bytes[i] >> 4];
        out[o++] = digits[bytes[i] & 15];
    }
    out[o] = '\0';
}
