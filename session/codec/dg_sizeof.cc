// Body sizes of items, as dg_printf would append them.
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/codec/internal/dg_internal.h"

// Sizes are summed in 64 bits; a total beyond an int is reported as -1.
static int fit(int64_t size)
{
    // 64-bit sums cannot wrap here, so any size above INT32_MAX is reported reliably as -1 instead
    // of as a wrapped value.
    return size > INT32_MAX ? -1 : static_cast<int>(size);
}

// A null block or a negative length is the length item alone.
static int64_t buf_size(int length)
{
    // A 4-byte length, then the bytes: length 10 gives 14, and -3 gives 4.
    return 4 + (length > 0 ? static_cast<int64_t>(length) : 0);
}

static int64_t int_arr_size(int count)
{
    // Count 3 gives 4 + 12 = 16.
    return 4 + 4 * (count > 0 ? static_cast<int64_t>(count) : 0);
}

static int64_t str_size(const char *str)
{
    // The length item, the characters and the terminator: "abc" gives 4 + 3 + 1 = 8, and null
    // gives 4.
    return 4 + (str ? static_cast<int64_t>(strlen(str)) + 1 : 0);
}

int dg_sizeof_char()
{
    return 1;
}
int dg_sizeof_short()
{
    return 2;
}
int dg_sizeof_int()
{
    return 4;
}
int dg_sizeof_int64()
{
    return 8;
}
int dg_sizeof_ipaddr()
{
    return 4;
}
int dg_sizeof_port()
{
    return 2;
}
int dg_sizeof_int_arr(int count)
{
    return fit(int_arr_size(count));
}
int dg_sizeof_buf(int length)
{
    return fit(buf_size(length));
}
int dg_sizeof_str(const char *str)
{
    return fit(str_size(str));
}

// Each letter adds a fixed size, except s, b, D and i, which each take one variadic argument, so
// the arguments must follow those letters in order. Spaces and unknown letters take no argument.
// For example, "dsb" with "ab" and 5 gives 4 + 7 + 9 = 20. A null format gives 0.
int dg_sizeof(const char *format, ...)
{
    if (!format)
        return 0;
    va_list ap;
    va_start(ap, format);
    int64_t total = 0;
    for (const char *f = format; *f && total >= 0; ++f) {
        switch (*f) {
        case 'c':
            total += dg_sizeof_char();
            break;
        case 'h':
            total += dg_sizeof_short();
            break;
        case 'd':
            total += dg_sizeof_int();
            break;
        case 'L':
            total += dg_sizeof_int64();
            break;
        case 'a':
            total += dg_sizeof_ipaddr();
            break;
        case 'p':
            total += dg_sizeof_port();
            break;
        case 's':
            total += str_size(va_arg(ap, const char *));
            break;
        case 'b':
            total += buf_size(va_arg(ap, int));
            break;
        case 'D':
            total += int_arr_size(va_arg(ap, int));
            break;
        case 'i': {
            int size = dg_sizeof_info(va_arg(ap, const NexalInfo *));
            // A failed info makes the total -1, and the loop condition then stops the walk before
            // any further argument is read.
            total = size < 0 ? -1 : total + size;
            break;
        }
        case ' ':
            break;
        default:
            TD_DEBUG_LINE(0, "bad format in dg_sizeof: %s", format);
            break;
        }
    }
    va_end(ap);
    return total < 0 ? -1 : fit(total);
}
