// Reading a LEA value with its type into the caller's variables.
#include <cstdarg>
#include <cstring>

#include "lea/internal/lea_report.h"
#include "lea/record/nexal_uuid.h"
#include "lea/value/lea_value_ex.h"

static int get_text(const char *text, va_list ap)
{
    // The three arguments are read in this order whatever their values, so the caller must pass
    // all three even when asking only for the size.
    char *buffer = va_arg(ap, char *);
    int size = va_arg(ap, int);
    int *needed = va_arg(ap, int *);
    if (!needed) {
        lea__fail(NEXAL_ERR_NULL_ARG, "lea_value_ex_get: invalid parameter");
        return -1;
    }
    // needed counts the terminating NUL. "abc" gives 4, so a buffer of size 3 gets nothing and
    // still returns 0, while size 4 gets the text with its NUL.
    int length = static_cast<int>(strlen(text)) + 1;
    *needed = length;
    // A buffer too small is not an error: the caller learns the size it
    // needs and asks again.
    if (buffer && size >= length)
        memcpy(buffer, text, static_cast<size_t>(length));
    return 0;
}

static int get_uuid(const nexal_uuid *uuid, va_list ap)
{
    auto *out = va_arg(ap, nexal_uuid *);
    if (!out) {
        lea__fail(NEXAL_ERR_NULL_ARG, "lea_value_ex_get: invalid parameter");
        return -1;
    }
    // A type-24 value without a UUID fails like a failing nexal_uuid_set. The copy goes through
    // the four words of the source into the caller's UUID.
    if (!uuid || nexal_uuid_set(out, uuid->words[0], uuid->words[1], uuid->words[2], uuid->words[3]) != 0) {
        lea__report("lea_value_ex_get: failed to set uuid");
        return -1;
    }
    return 0;
}

// Copies the bytes of the value's width from the cell.
static int get_fixed(const lea_value_cell &cell, size_t width, va_list ap)
{
    void *out = va_arg(ap, void *);
    if (!out) {
        lea__fail(NEXAL_ERR_NULL_ARG, "lea_value_ex_get: invalid parameter");
        return -1;
    }
    // Only width bytes are written, so the caller's variable must be at least that wide. A type-6
    // value writes one byte, type 25 writes 16.
    memcpy(out, cell.bytes, width);
    return 0;
}

static int get_by_type(const lea_value_ex *value, va_list ap)
{
    const lea_value_cell &cell = value->value;
    // The value's own type decides what the caller's argument list must hold. A text value whose
    // pointer is null reads as "" with needed set to 1.
    switch (value->type) {
    case 6:
    case 7:
        return get_fixed(cell, sizeof cell.byte, ap);
    case 10:
    case 11:
    case 17:
        return get_fixed(cell, sizeof cell.u16, ap);
    case 14:
    case 18 ... 23:
        return get_text(cell.text ? cell.text : "", ap);
    case 24:
        return get_uuid(cell.uuid, ap);
    case 25:
        return get_fixed(cell, sizeof cell.bytes, ap);
    default:
        return get_fixed(cell, sizeof cell.i32, ap);
    }
}

int lea_value_ex_get(const lea_value_ex *value, ...)
{
    if (!value) {
        lea__fail(NEXAL_ERR_NULL_ARG, "lea_value_ex_get: invalid parameter");
        return -1;
    }
    // An empty value (type 0) fails here, so no argument is read for it.
    if (value->type < 1 || value->type > 25) {
        lea__fail(-1, "lea_value_ex_get: unknown type in value");
        return -1;
    }
    va_list ap;
    va_start(ap, value);
    int rc = get_by_type(value, ap);
    va_end(ap);
    return rc;
}
