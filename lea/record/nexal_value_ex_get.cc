// Virtual values: reading the content out by the type's class.
#include <cstdarg>
#include <cstring>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "lea/internal/lea_report.h"
#include "lea/record/internal/value_internal.h"
#include "lea/record/nexal_uuid.h"

// Gives the text's need (length + 1) and copies it only when the buffer
// holds that much.
static int get_text(const nexal_value_ex *value, va_list ap)
{
    // The variadic arguments for text are the buffer, its size and the address for the needed
    // size, read in that order.
    char *buffer = va_arg(ap, char *);
    int size = va_arg(ap, int);
    int *needed = va_arg(ap, int *);
    if (!buffer || !needed) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_value_ex_get: invalid parameter");
        return -1;
    }
    // A value with no text reads as the empty string, so need is then 1.
    const char *text = value->value.text ? value->value.text : "";
    size_t need = strlen(text) + 1;
    *needed = static_cast<int>(need);
    // A negative or short size copies nothing but still returns 0 with *needed set: for "abc" need
    // is 4, so a size of 3 leaves the buffer untouched and the caller can retry with 4.
    if (size >= 0 && static_cast<size_t>(size) >= need)
        memcpy(buffer, text, need);
    return 0;
}

static int get_uuid(const nexal_value_ex *value, va_list ap)
{
    nexal_uuid *uuid = va_arg(ap, nexal_uuid *);
    if (!uuid) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_value_ex_set: uuid address is invalid");
        return -1;
    }
    uint32_t w[4];
    // The 16 inline bytes are read as four 32-bit words in host order, and memcpy puts no
    // alignment demand on the cell.
    memcpy(w, value->value.bytes, sizeof w);
    if (nexal_uuid_set(uuid, w[0], w[1], w[2], w[3]) < 0) {
        lea__report("nexal_value_ex_set: failed to set uuid");
        return -1;
    }
    return 0;
}

// One destination of the class's width.
static int get_fixed(const nexal_value_ex *value, nexal_value_class kind, va_list ap)
{
    void *destination = va_arg(ap, void *);
    if (!destination) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_value_ex_get: invalid parameter");
        return -1;
    }
    nexal_value__copy_out(value->value, kind, destination);
    return 0;
}

static int get_by_class(const nexal_value_ex *value, va_list ap)
{
    // Types 22 and 38 get a report but a 0 result, and no variadic argument is read, so the
    // caller's destination keeps what it held.
    if (value->type == 22 || value->type == 38) {
        lea__report("nexal_value_ex_set: these values cannot be set");
        return 0;
    }
    nexal_value_class kind = nexal_value__class(value->type);
    // Types 4 and 5 have a class but no value form in the type table, so they are rejected here
    // like a type with no class.
    if (kind == nexal_value_class::none || value->type == 4 || value->type == 5) {
        TD_DEBUG_LINE(0, "nexal_value_ex_get: unknown type in value %d", static_cast<int>(value->type));
        nexal_set_errno(-1);
        return -1;
    }
    if (kind == nexal_value_class::text)
        return get_text(value, ap);
    if (value->type == 39)
        return get_uuid(value, ap);
    return get_fixed(value, kind, ap);
}

// The arguments after value depend on its type: buffer, size and needed-size address for text, a
// nexal_uuid address for type 39, otherwise one destination.
int nexal_value_ex_get(const nexal_value_ex *value, ...)
{
    if (!value) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_value_ex_get: invalid parameter");
        return -1;
    }
    va_list ap;
    va_start(ap, value);
    int rc = get_by_class(value, ap);
    va_end(ap);
    return rc;
}
