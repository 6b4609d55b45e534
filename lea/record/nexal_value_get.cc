// Plain values: nexal_value_get and the typed getters, which are the same
// call under the names applications know.
#include <cstring>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "lea/internal/lea_report.h"
#include "lea/record/internal/value_internal.h"

// The line written when a type's destination is null.
static const char *null_destination_line(uint32_t type)
{
    // Case ranges are a GCC and Clang extension; codes are grouped by the width the destination
    // must hold, and any code not listed, 39 among them, gets the UUID line.
    switch (type) {
    case 1:
    case 5 ... 9:
    case 29:
        return "nexal_value_get: invalid INT parameter";
    case 2:
    case 14 ... 16:
    case 18:
    case 19:
    case 23:
    case 28:
        return "nexal_value_get: invalid UINT parameter";
    case 3:
    case 4:
    case 12:
    case 13:
    case 21:
    case 26:
        return "nexal_value_get: invalid parameter (USHORT)";
    case 10:
    case 11:
    case 24:
        return "nexal_value_get: invalid parameter (UI8BIT)";
    case 17:
    case 32 ... 37:
        return "nexal_value_get: invalid parameter (STRING)";
    case 20:
    case 27:
        return "nexal_value_get: invalid parameter (SHORT)";
    case 22:
        return "nexal_value_get: invalid parameter (BUFFER)";
    case 25:
        return "nexal_value_get: invalid parameter (I8BIT)";
    case 30:
        return "nexal_value_ex_get: invalid parameter (UINT64)";
    case 31:
        return "nexal_value_get: invalid parameter (INT64)";
    case 38:
        return "nexal_value_get: invalid parameter nexal_in6_addr";
    default:
        return "nexal_value_get: invalid parameter nexal_uuid";
    }
}

// Checks run in a fixed order: null value, type with no class, null destination, then a missing
// length for a block; each failure returns -1 without writing anything.
int nexal_value_get(const nexal_value_t *value, void *destination, int *length)
{
    if (!value) {
        TD_DEBUG_LINE(0, "nexal_value_get: invalid argument nexal_value_t (%x)",
                      nexal_value__addr_bits(value));
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    nexal_value_class kind = nexal_value__class(value->type);
    if (kind == nexal_value_class::none) {
        TD_DEBUG_LINE(0, "nexal_value_get: unknown type in value %d", static_cast<int>(value->type));
        nexal_set_errno(-1);
        return -1;
    }
    // The destination is checked after the type so that the failure line can name what that type
    // needs.
    if (!destination) {
        lea__fail(NEXAL_ERR_NULL_ARG, null_destination_line(value->type));
        return -1;
    }
    // Only block types need length; for every other class it may be null and is never touched.
    if (kind == nexal_value_class::block && !length) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_value_get: invalid parameter (BUFFER LENGTH)");
        return -1;
    }
    // For text and block types the destination receives the value's own pointer, not a copy, so it
    // is valid only while the value keeps that content and the caller must not free it.
    nexal_value__copy_out(value->value, kind, destination);
    if (kind == nexal_value_class::block)
        *length = value->value.block.length;
    return 0;
}

int nexal_value_string_get(const nexal_value_t *value, void *destination, int *length)
{
    // Every typed getter forwards unchanged and none checks that the stored type matches its name,
    // so the destination must hold the width of the type actually stored, for example 4 bytes for
    // a type-1 value even through nexal_value_i8_get.
    return nexal_value_get(value, destination, length);
}

int nexal_value_ipv6_get(const nexal_value_t *value, void *destination, int *length)
{
    // Type 38 writes its 16 bytes.
    return nexal_value_get(value, destination, length);
}

int nexal_value_i64_get(const nexal_value_t *value, void *destination, int *length)
{
    // Types 30 and 31 write 8 bytes.
    return nexal_value_get(value, destination, length);
}

int nexal_value_ui64_get(const nexal_value_t *value, void *destination, int *length)
{
    return nexal_value_get(value, destination, length);
}

int nexal_value_i32_get(const nexal_value_t *value, void *destination, int *length)
{
    return nexal_value_get(value, destination, length);
}

int nexal_value_ui32_get(const nexal_value_t *value, void *destination, int *length)
{
    return nexal_value_get(value, destination, length);
}

int nexal_value_i16_get(const nexal_value_t *value, void *destination, int *length)
{
    return nexal_value_get(value, destination, length);
}

int nexal_value_i8_get(const nexal_value_t *value, void *destination, int *length)
{
    // Byte types (10, 11, 24, 25) write one byte; this name does not narrow a wider type.
    return nexal_value_get(value, destination, length);
}

int nexal_value_ui8_get(const nexal_value_t *value, void *destination, int *length)
{
    return nexal_value_get(value, destination, length);
}

int nexal_value_long_get(const nexal_value_t *value, void *destination, int *length)
{
    return nexal_value_get(value, destination, length);
}

int nexal_value_ulong_get(const nexal_value_t *value, void *destination, int *length)
{
    return nexal_value_get(value, destination, length);
}

int nexal_value_char_get(const nexal_value_t *value, void *destination, int *length)
{
    return nexal_value_get(value, destination, length);
}

int nexal_value_uchar_get(const nexal_value_t *value, void *destination, int *length)
{
    return nexal_value_get(value, destination, length);
}

int nexal_value_short_get(const nexal_value_t *value, void *destination, int *length)
{
    return nexal_value_get(value, destination, length);
}

int nexal_value_ushort_get(const nexal_value_t *value, void *destination, int *length)
{
    return nexal_value_get(value, destination, length);
}

int nexal_value_ui16_get(const nexal_value_t *value, void *destination, int *length)
{
    return nexal_value_get(value, destination, length);
}

int nexal_value_int_get(const nexal_value_t *value, void *destination, int *length)
{
    // A word type writes 4 bytes whatever its signedness in the type table.
    return nexal_value_get(value, destination, length);
}
