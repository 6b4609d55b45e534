// LEA values as generic values.
#include <cstring>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "lea/adaptor/lea_filter_vt.h"
#include "lea/internal/lea_report.h"
#include "lea/record/nexal_uuid.h"
#include "lea/value/lea_value_ex.h"

// Indexed by the LEA value type; slot 0 is unused.
static constexpr int lea_to_nexal[26] = {0,  6,  7,  8,  9,  1,  10, 11, 2,  14, 12, 13, 15,
                                         16, 17, 18, 19, 21, 32, 33, 34, 35, 36, 37, 39, 38};

// Indexed by the generic value type: the inverse of the table above, 0
// where a generic type has no LEA type.
static constexpr int nexal_to_lea[41] = {0, 5,  8,  0,  0,  0,  1,  2,  3,  4,  6,  7,  10, 11,
                                         9, 12, 13, 14, 15, 16, 0,  17, 0,  0,  0,  0,  0,  0,
                                         0, 0,  0,  0,  18, 19, 20, 21, 22, 23, 25, 24, 0};

int lea_filter_vt_lea_to_nexal(int lea_type)
{
    if (lea_type < 1 || lea_type > 25)
        return -1;
    return lea_to_nexal[lea_type];
}

int lea_filter_vt_nexal_to_lea(int nexal_type)
{
    if (nexal_type < 0 || nexal_type > 40)
        return 0;
    if (nexal_to_lea[nexal_type] == 0)
        lea__report("lea_filter_vt_nexal_to_lea: g_nexal_to_lea[vt] == 0");
    return nexal_to_lea[nexal_type];
}

int lea_filter_value_lea_to_nexal(const lea_value_cell *lea_value, int lea_type, nexal_value_ex *value)
{
    if (!value || !lea_value) {
        lea__report("lea_filter_value_lea_to_nexal: failed to create value");
        return -1;
    }
    nexal_value_destroy_e(value);
    int type = lea_filter_vt_lea_to_nexal(lea_type);
    if (type < 0) {
        TD_DEBUG_LINE(0, "lea_filter_value_lea_to_nexal: unknown virtual type %d specified", lea_type);
        value->type = static_cast<uint32_t>(-1);
        return 0;
    }
    nexal_value_cell &cell = value->value;
    switch (lea_type) {
    case 6:
    case 7:
        cell.byte = lea_value->byte;
        break;
    case 10:
    case 11:
    case 17:
        cell.half = lea_value->u16;
        break;
    case 14:
    case 18 ... 23:
        cell.text = strdup(lea_value->text ? lea_value->text : "");
        if (!cell.text) {
            lea__report("lea_filter_value_lea_to_nexal: failed to allocate memory for string");
            return -1;
        }
        break;
    case 24:
        if (lea_value->uuid)
            memcpy(cell.bytes, lea_value->uuid->words, sizeof lea_value->uuid->words);
        break;
    case 25:
        memcpy(cell.bytes, lea_value->bytes, sizeof cell.bytes);
        break;
    default:
        cell.word = static_cast<uint32_t>(lea_value->i32);
        break;
    }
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
    lea_value_cell cell{};
    *error = 0;
    const nexal_value_cell &from = value->value;
    switch (value->type) {
    case 1:
    case 2:
    case 6 ... 9:
    case 14 ... 16:
    case 18:
    case 19:
        cell.i32 = static_cast<int32_t>(from.word);
        return cell;
    case 10:
    case 11:
        cell.byte = from.byte;
        return cell;
    case 12:
    case 13:
    case 21:
        cell.u16 = from.half;
        return cell;
    case 17:
    case 32 ... 37:
        cell.text = strdup(from.text ? from.text : "");
        if (!cell.text)
            *error = -1;
        return cell;
    case 38:
        memcpy(cell.bytes, from.bytes, sizeof cell.bytes);
        return cell;
    default:
        lea__report("lea_filter_value_nexal_to_lea: specified virtual type is not supported by LEA");
        *error = -1;
        return cell;
    }
}
