// The format loops: one item appended or read per letter, left to right,
// ending at the first item that fails.
#include <cstdarg>
#include <cstdint>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/codec/internal/dg_internal.h"

// Appends the item of one letter; 1 when the letter is not an item.
static int print_item(_NexalDatagram *dg, char letter, va_list *ap)
{
    // Each case takes exactly the arguments of its letter, in the order the format table lists
    // them; a wrong letter shifts every argument after it.
    switch (letter) {
    case 'c':
        return dg_add_char(dg, va_arg(*ap, int));
    case 'h':
        return dg_add_short(dg, va_arg(*ap, int));
    case 'd':
        return dg_add_int(dg, va_arg(*ap, int));
    case 'L':
        return dg_add_int64(dg, va_arg(*ap, int64_t));
    case 'a':
        return dg_add_ipaddr(dg, va_arg(*ap, uint32_t));
    case 'p':
        return dg_add_port(dg, va_arg(*ap, int));
    case 's':
        return dg_add_str(dg, va_arg(*ap, const char *));
    case 'b': {
        // The pointer is taken in its own statement because the order in which a call's arguments
        // are evaluated is unspecified, so two va_arg calls in one call could swap the pointer and
        // the length.
        const void *buf = va_arg(*ap, const void *);
        return dg_add_buf(dg, buf, va_arg(*ap, int));
    }
    case 'D': {
        int count = va_arg(*ap, int);
        return dg__add_int_arr(dg, count, va_arg(*ap, const int *));
    }
    case 'i':
        return dg_add_info(dg, va_arg(*ap, const NexalInfo *));
    // An unknown letter takes no argument, so the next letter reads the argument this position
    // would have had.
    default:
        return 1;
    }
}

// Reads the item of one letter; 1 when the letter is not an item.
static int scan_item(_NexalDatagram *dg, char letter, va_list *ap)
{
    switch (letter) {
    case 'c':
        return dg_get_char(dg, va_arg(*ap, char *));
    case 'h':
        return dg_get_short(dg, va_arg(*ap, int16_t *));
    case 'd':
        return dg_get_int(dg, va_arg(*ap, int32_t *));
    case 'L':
        return dg_get_int64(dg, va_arg(*ap, int64_t *));
    case 'a':
        return dg_get_ipaddr(dg, va_arg(*ap, uint32_t *));
    case 'p':
        return dg_get_port(dg, va_arg(*ap, uint16_t *));
    case 's': {
        char **out = va_arg(*ap, char **);
        char *str = dg_get_str(dg);
        // A failed string read maps to -1 and leaves *out as it was.
        if (!str)
            return -1;
        *out = str;
        return 0;
    }
    case 'b': {
        char **buf = va_arg(*ap, char **);
        return dg_get_buf(dg, buf, va_arg(*ap, int *));
    }
    case 'D': {
        int *count = va_arg(*ap, int *);
        return dg__get_int_arr(dg, count, va_arg(*ap, int *));
    }
    case 'i':
        return dg_get_info(dg, va_arg(*ap, NexalInfo *));
    default:
        return 1;
    }
}

int dg_vprintf(_NexalDatagram *dg, const char *format, va_list ap)
{
    if (!dg || !format)
        return -1;
    va_list args;
    // The loop walks a local copy, whose address is a true va_list pointer for the helpers; the
    // address of the parameter ap is not one where va_list is an array type.
    va_copy(args, ap);
    int rc = 0;
    // The loop ends at the first item that fails. With "d s d" and a failing string, the first int
    // stays appended and the header counts it.
    for (const char *f = format; *f && rc == 0; ++f) {
        if (*f == ' ')
            continue;
        rc = print_item(dg, *f, &args);
        // A bad letter is logged and reset to 0, so the letters after it still run.
        if (rc == 1) {
            TD_DEBUG_LINE(0, "bad format in dg_vprintf: %s", format);
            rc = 0;
        }
    }
    va_end(args);
    return rc;
}

int dg_vscanf(_NexalDatagram *dg, const char *format, va_list ap)
{
    if (!dg || !format)
        return -1;
    const char *letters = format;
    // With '+' the read continues at the cursor: dg_scanf(dg, "d", &n) then dg_scanf(dg, "+s", &s)
    // reads the int and then the string after it; without '+' the cursor goes back to 0.
    if (*letters == '+')
        ++letters;
    else
        dg->cursor = 0;
    va_list args;
    va_copy(args, ap);
    int rc = 0;
    for (const char *f = letters; *f && rc == 0; ++f) {
        if (*f == ' ')
            continue;
        rc = scan_item(dg, *f, &args);
        if (rc == 1) {
            TD_DEBUG_LINE(0, "bad format in dg_scanf: %s", format);
            rc = 0;
        }
    }
    va_end(args);
    return rc;
}

int dg_printf(_NexalDatagram *dg, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int rc = dg_vprintf(dg, format, ap);
    va_end(ap);
    return rc;
}

int dg_scanf(_NexalDatagram *dg, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int rc = dg_vscanf(dg, format, ap);
    va_end(ap);
    return rc;
}
