// Plain values: nexal_value_set and the typed setters over it.
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "lea/internal/lea_report.h"
#include "lea/record/internal/value_internal.h"

// Checks the arguments of a type whose content comes through a pointer;
// the old content is kept when they are refused.
static bool arguments_usable(uint32_t type, intptr_t first, intptr_t second)
{
    // For type 22, first is the length and second the data address; a null address or a length
    // negative as a 32-bit number is refused, while length 0 is accepted.
    if (type == 22 && (second == 0 || static_cast<int32_t>(first) < 0)) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_value_set: invalid parameter buffer");
        return false;
    }
    // Types 38 and 39 carry the address of their 16 bytes in first; text is not checked here, and
    // a null text gives a value with no text.
    if (type == 38 && first == 0) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_value_set: invalid parameter nexal_in6_addr");
        return false;
    }
    if (type == 39 && first == 0) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_value_set: invalid parameter nexal_uuid");
        return false;
    }
    return true;
}

int nexal_value_set(nexal_value_t *value, uint32_t type, intptr_t first, intptr_t second)
{
    if (!value) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_value_set: invalid value specified");
        return -1;
    }
    // Codes above NEXAL_VALUE_TYPE_MAX have no row in the type table, and 0 is the empty type,
    // which cannot be set.
    if (type == 0 || type > NEXAL_VALUE_TYPE_MAX) {
        TD_DEBUG_LINE(0, "nexal_value_set: invalid virtual type specified %d", static_cast<int>(type));
        nexal_set_errno(-1);
        return -1;
    }
    if (!arguments_usable(type, first, second))
        return -1;
    // Emptying must come before the store, because nexal_value__store zeroes the cell and would
    // drop any heap text or block still held.
    nexal_value_destroy_e(value);
    // On an allocation failure the store leaves the value with type 0, so the old content is not
    // restored.
    return nexal_value__store(value, type, first, second, "nexal_value_set");
}

int nexal_value_int_set(nexal_value_t *value, int32_t v)
{
    return nexal_value_set(value, 1, v, 0);
}

int nexal_value_string_set(nexal_value_t *value, const char *text)
{
    return nexal_value_set(value, 17, reinterpret_cast<intptr_t>(text), 0);
}

int nexal_value_short_set(nexal_value_t *value, int16_t v)
{
    // The int16_t widens to intptr_t and the store keeps the low 16 bits: -1 is held as 0xFFFF.
    return nexal_value_set(value, 20, v, 0);
}

int nexal_value_ushort_set(nexal_value_t *value, uint16_t v)
{
    return nexal_value_set(value, 21, v, 0);
}

int nexal_value_ui8_set(nexal_value_t *value, uint8_t v)
{
    return nexal_value_set(value, 24, v, 0);
}

int nexal_value_uchar_set(nexal_value_t *value, unsigned char v)
{
    // uchar and ui8 share type 24, as char and i8 share 25, ulong and ui32 share 28, and long and
    // i32 share 29, so each pair stores identical values.
    return nexal_value_set(value, 24, v, 0);
}

int nexal_value_i8_set(nexal_value_t *value, int8_t v)
{
    return nexal_value_set(value, 25, v, 0);
}

int nexal_value_char_set(nexal_value_t *value, char v)
{
    return nexal_value_set(value, 25, v, 0);
}

int nexal_value_ui16_set(nexal_value_t *value, uint16_t v)
{
    return nexal_value_set(value, 26, v, 0);
}

int nexal_value_i16_set(nexal_value_t *value, int16_t v)
{
    return nexal_value_set(value, 27, v, 0);
}

int nexal_value_ui32_set(nexal_value_t *value, uint32_t v)
{
    return nexal_value_set(value, 28, v, 0);
}

int nexal_value_ulong_set(nexal_value_t *value, uint32_t v)
{
    return nexal_value_set(value, 28, v, 0);
}

int nexal_value_i32_set(nexal_value_t *value, int32_t v)
{
    return nexal_value_set(value, 29, v, 0);
}

int nexal_value_long_set(nexal_value_t *value, int32_t v)
{
    return nexal_value_set(value, 29, v, 0);
}

// 64-bit values travel to nexal_value_set as their low and high words.
static int set_wide(nexal_value_t *value, uint32_t type, uint64_t v)
{
    // For 0x0000000100000002, first is 2 and second is 1; the store rebuilds second << 32 | first.
    return nexal_value_set(value, type, static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32));
}

int nexal_value_ui64_set(nexal_value_t *value, uint64_t v)
{
    return set_wide(value, 30, v);
}

int nexal_value_i64_set(nexal_value_t *value, int64_t v)
{
    // -1 travels as two words of 0xFFFFFFFF and comes back with all 64 bits set.
    return set_wide(value, 31, static_cast<uint64_t>(v));
}

int nexal_value_ipv6_set(nexal_value_t *value, const void *address16)
{
    // The 16 bytes are read from address16 during the store; a null address is refused with the
    // nexal_in6_addr line.
    return nexal_value_set(value, 38, reinterpret_cast<intptr_t>(address16), 0);
}
