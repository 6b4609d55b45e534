// LEA values as generic values.
#include <cstring>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "lea/adaptor/lea_filter_vt.h"
#include "lea/internal/lea_report.h"
#include "lea/record/nexal_uuid.h"

// Indexed by the LEA value type; slot 0 is unused.
static constexpr int lea_to_nexal[26] = {0,  6,  7,  8,  9,  1,  10, 11, 2,  14, 12, 13, 15,
                                         16, 17, 18, 19, 21, 32, 33, 34, 35, 36, 37, 39, 38};

int lea_filter_vt_lea_to_nexal(int lea_type)
{
    if (lea_type < 1 || lea_type > 25)
        return -1;
    return lea_to_nexal[lea_type];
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
