// Decoding a record datagram: d field count, d record position, then per
// field d attribute id, d LEA value type, d dictionary id and the value its
// type carries. The record becomes the lea_record_type the record handler
// reads and, while a local filter is installed, also a generic record for
// the filter. Without a filter nothing would read the generic record, and
// building it costs an allocation per field and per text.
#include <cstring>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "lea/adaptor/lea_filter_vt.h"
#include "lea/client/internal/lea_client_state.h"
#include "lea/internal/lea_report.h"
#include "lea/record/nexal_record.h"
#include "session/codec/dg.h"

// The fewest bytes a field takes: its three d items.
constexpr int FIELD_HEADER_BYTES = 12;

// Reads a field's value as its type carries it, item by item through the
// codec's getters; texts point into the datagram's body and the UUID into
// uuid. False when the read fails.
static bool read_value(_NexalDatagram *dg, lea_record_field *field, nexal_uuid *uuid)
{
    lea_value_cell &value = field->value;
    switch (field->value_type) {
    case 1 ... 5:
    case 9:
    case 12:
    case 13:
    case 15:
    case 16:
        return dg_get_int(dg, &value.i32) == 0;
    case 6:
    case 7: {
        char c = 0;
        if (dg_get_char(dg, &c) != 0)
            return false;
        value.byte = static_cast<uint8_t>(c);
        return true;
    }
    case 8:
        return dg_get_ipaddr(dg, &value.addr) == 0;
    case 10:
    case 11:
        return dg_get_port(dg, &value.port) == 0;
    case 14:
    case 18 ... 23: {
        char *text = dg_get_str(dg);
        if (!text)
            return false;
        value.text = text;
        return true;
    }
    case 17: {
        int16_t half = 0;
        if (dg_get_short(dg, &half) != 0)
            return false;
        value.u16 = static_cast<uint16_t>(half);
        return true;
    }
    case 24:
        if (nexal_uuid_deserialize(uuid, dg) != 0)
            return false;
        value.uuid = uuid;
        return true;
    case 25:
        for (unsigned char &byte : value.bytes) {
            char c = 0;
            if (dg_get_char(dg, &c) != 0)
                return false;
            byte = static_cast<unsigned char>(c);
        }
        return true;
    default:
        // Types without a value on the wire.
        return true;
    }
}

// Where each attribute stands in the record: the session's permutation and
// its size (0 without one), read once per record instead of once per field.
struct field_places {
    int32_t *perm;
    int32_t count;
};

// Notes where the field stands in the permutation.
static void enter_in_perm(field_places places, const lea_record_field &field, int32_t index)
{
    // Compared unsigned, a negative id is never below the count.
    if (static_cast<uint32_t>(field.attr_id) < static_cast<uint32_t>(places.count))
        places.perm[field.attr_id] = index;
    else if (places.perm && field.attr_id >= 0)
        TD_DEBUG_LINE(0, "attr_id = %d num_of attr = %d", field.attr_id, places.count);
}

// Reads field i into the record and adds it to the generic record when
// there is one.
static bool read_field(_NexalDatagram *dg, lea_client_state *state, field_places places, int32_t i,
                       nexal_value_ex *value)
{
    lea_record_field *field = &state->field_store[i];
    memset(field, 0, sizeof *field);
    int32_t details[3];
    if (dg_get_ints(dg, details, 3) != 0) {
        lea__report("lea_dg2field: couldn't read details from dg");
        return false;
    }
    field->attr_id = details[0];
    field->value_type = details[1];
    field->dict_id = details[2];
    enter_in_perm(places, *field, i);
    if (!read_value(dg, field, &state->uuid_store[i])) {
        lea__report("lea_dg2field: couldn't read the value from dg");
        return false;
    }
    // The value holder is made together with the generic record, and only
    // then.
    if (!value)
        return true;
    if (lea_filter_value_lea_to_nexal(&field->value, field->value_type, value) != 0) {
        lea__report("lea_dg2field: failed to convert field value to nexal value");
        return false;
    }
    if (nexalrecord_add_value(state->generic, field->dict_id, field->attr_id, value) != 0) {
        lea__report("lea_dg2field: failed to add value to record");
        return false;
    }
    return true;
}

static int fail(lea_client_state *state, nexal_value_ex *value)
{
    nexal_value_ex_destroy(value);
    nexalrecord_destroy(state->generic);
    state->generic = nullptr;
    state->record = {};
    return -1;
}

int lea_dg2record(_NexalDatagram *dg, _NexalSession *session)
{
    lea_client_state *state = lea__client_state(session);
    if (!state)
        return -1;
    dg_start_get(dg);
    int32_t head[2];
    if (dg_get_ints(dg, head, 2) != 0) {
        lea__report("lea_dg2record: couldn't read the field count and position");
        return -1;
    }
    const int32_t count = head[0], position = head[1];
    // The count is checked against what the body can hold before any
    // storage is made for it.
    if (count < 0 || count > LEA_MAX_RECORD_FIELDS || count > dg_get_remaining(dg) / FIELD_HEADER_BYTES) {
        TD_DEBUG_LINE(0, "lea_dg2record: bad field count %d", count);
        return -1;
    }
    state->record_pos = position;
    if (!lea__reserve_fields(state, count)) {
        lea__report("lea_dg2record: malloc failed");
        return -1;
    }
    nexal_value_ex *value = nullptr;
    if (lea__local_filter_installed(&state->filter)) {
        state->generic = nexalrecord_create();
        if (!state->generic) {
            lea__report("lea_dg2record: nexalrecord_create failed");
            return -1;
        }
        value = nexal_value_ex_create();
        if (!value) {
            lea__report("lea_dg2field: failed to create nexal value");
            return fail(state, value);
        }
    }
    if (state->attr_perm) {
        // Every byte 0xff: each entry reads -1, the mark of an attribute the
        // record does not carry.
        memset(state->attr_perm, 0xff, sizeof(int32_t) * static_cast<size_t>(state->attr_count));
        state->attr_perm[state->attr_count] = -2;
    }
    state->record = {count, state->field_store};
    const field_places places = {state->attr_perm, state->attr_perm ? state->attr_count : 0};
    for (int32_t i = 0; i < count; ++i)
        if (!read_field(dg, state, places, i, value))
            return fail(state, value);
    nexal_value_ex_destroy(value);
    return 0;
}
