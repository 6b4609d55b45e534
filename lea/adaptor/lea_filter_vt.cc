// LEA values as generic values.
#include <algorithm>
#include <array>
#include <cstring>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "lea/adaptor/lea_filter_vt.h"
#include "lea/internal/lea_report.h"
#include "lea/record/nexal_uuid.h"
#include "lea/record/nexal_value_types.h"
#include "lea/value/lea_value_ex.h"

// Indexed by the LEA value type (slot 0 unused): the generic type whose row
// of the type table names it.
static constexpr std::array<int, 26> lea_to_nexal = [] {
    // The table starts all zero. Each generic type from 0 to NEXAL_VALUE_TYPE_MAX whose row names
    // a LEA type writes its own number into that LEA slot, and rows with lea_type 0 are skipped.
    // For example, the row of generic 38 names LEA 25, so table[25] becomes 38.
    std::array<int, 26> table{};
    for (uint32_t type = 0; type <= NEXAL_VALUE_TYPE_MAX; ++type)
        if (int lea = nexal_value_types[type].lea_type)
            table[lea] = static_cast<int>(type);
    return table;
}();
// The search starts at slot 1 because slot 0 is meant to stay 0. Any LEA type from 1 to 25 that no
// row names fails the build.
static_assert(std::find(lea_to_nexal.begin() + 1, lea_to_nexal.end(), 0) == lea_to_nexal.end(),
              "every LEA value type has a generic type");

int lea_filter_vt_lea_to_nexal(int lea_type)
{
    // The accepted range matches the table's 26 slots, so 0 or 26 returns -1 without reading the
    // array.
    if (lea_type < 1 || lea_type > 25)
        return -1;
    return lea_to_nexal[lea_type];
}

int lea_filter_vt_nexal_to_lea(int nexal_type)
{
    // Types outside 0 to 40 return 0 silently. Inside that range, a row without a LEA type is
    // reported and still returns 0; for example, generic 3 has no LEA type.
    if (nexal_type < 0 || nexal_type > 40)
        return 0;
    int lea = nexal_value_type(static_cast<uint32_t>(nexal_type)).lea_type;
    if (lea == 0)
        lea__report("lea_filter_vt_nexal_to_lea: g_nexal_to_lea[vt] == 0");
    return lea;
}

int lea_filter_value_lea_to_nexal(const lea_value_cell *lea_value, int lea_type, nexal_value_ex *value)
{
    // Both pointers are checked before anything is touched, so a null input leaves value
    // unchanged.
    if (!value || !lea_value) {
        lea__report("lea_filter_value_lea_to_nexal: failed to create value");
        return -1;
    }
    // The value is destroyed before any branch, so even the unknown-type path returns without its
    // previous content.
    nexal_value_destroy_e(value);
    int type = lea_filter_vt_lea_to_nexal(lea_type);
    // An unknown LEA type is not a failure: the result is 0 and the type is -1, so callers must
    // check value->type as well as the result.
    if (type < 0) {
        TD_DEBUG_LINE(0, "lea_filter_value_lea_to_nexal: unknown virtual type %d specified", lea_type);
        value->type = static_cast<uint32_t>(-1);
        return 0;
    }
    nexal_value_cell &cell = value->value;
    // The generic row's kind, not the LEA type, picks the member that is copied. For example, LEA
    // 10 maps to generic 12, a half, so the port's 16 bits are copied still in network order.
    switch (nexal_value_type(static_cast<uint32_t>(type)).kind) {
    case nexal_value_class::byte:
        cell.byte = lea_value->byte;
        break;
    case nexal_value_class::half:
        cell.half = lea_value->u16;
        break;
    case nexal_value_class::text:
        // A null LEA text becomes an owned empty string.
        cell.text = strdup(lea_value->text ? lea_value->text : "");
        if (!cell.text) {
            lea__report("lea_filter_value_lea_to_nexal: failed to allocate memory for string");
            return -1;
        }
        break;
    case nexal_value_class::bytes16:
        // The LEA cell holds an IPv6 address inline but a UUID behind a
        // pointer.
        if (type == 38)
            memcpy(cell.bytes, lea_value->bytes, sizeof cell.bytes);
        else if (lea_value->uuid)
            memcpy(cell.bytes, lea_value->uuid->words, sizeof lea_value->uuid->words);
        break;
    // The word kind and any other kind take the first 32 bits. An IPv4 address (LEA 8) shares
    // those bytes with i32, so it keeps its network order.
    default:
        cell.word = static_cast<uint32_t>(lea_value->i32);
        break;
    }
    // The type is set only once the content is in place.
    value->type = static_cast<uint32_t>(type);
    return 0;
}

int lea_filter_value_lea_ex_to_nexal(const lea_value_ex *lea_value, nexal_value_ex *value)
{
    if (!lea_value) {
        lea__report("lea_filter_value_lea_to_nexal: failed to create value");
        return -1;
    }
    return lea_filter_value_lea_to_nexal(&lea_value->value, lea_value->type, value);
}

lea_value_cell lea_filter_value_nexal_to_lea(const nexal_value_ex *value, int *error)
{
    // The cell starts zeroed, so an unsupported type returns an all-zero cell together with *error
    // set to -1.
    lea_value_cell cell{};
    *error = 0;
    const nexal_value_cell &from = value->value;
    const nexal_value_type_row &row = nexal_value_type(value->type);
    // A UUID would need an object of its own behind the LEA cell's pointer:
    // it does not go to LEA.
    nexal_value_class kind = row.lea_type && value->type != 39 ? row.kind : nexal_value_class::none;
    switch (kind) {
    case nexal_value_class::word:
        cell.i32 = static_cast<int32_t>(from.word);
        return cell;
    case nexal_value_class::byte:
        cell.byte = from.byte;
        return cell;
    case nexal_value_class::half:
        cell.u16 = from.half;
        return cell;
    case nexal_value_class::text:
        // The copy belongs to the caller; a null source text gives an empty string.
        cell.text = strdup(from.text ? from.text : "");
        if (!cell.text)
            *error = -1;
        return cell;
    case nexal_value_class::bytes16:
        // Only generic 38 reaches this branch, because 39 was excluded above.
        memcpy(cell.bytes, from.bytes, sizeof cell.bytes);
        return cell;
    default:
        lea__report("lea_filter_value_nexal_to_lea: specified virtual type is not supported by LEA");
        *error = -1;
        return cell;
    }
}
