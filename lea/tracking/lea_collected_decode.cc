// Reading a collected-log-files datagram into a table.
#include "base/container/lst.h"
#include "lea/internal/lea_report.h"
#include "lea/tracking/lea_collected.h"
#include "lea/value/lea_value_ex.h"
#include "session/codec/dg.h"

static int bad_format()
{
    lea__report("leacol_log_deserialize: bad dg format");
    return 1;
}

// The LEA value types a table's fields may have.
static bool travels(int type)
{
    return type == 5 || type == 13 || type == 8 || type == 14;
}

// Reads one value of the descriptor's type into value; 0 or -1.
static int read_value(_NexalDatagram *dg, int type, lea_value_ex *value)
{
    switch (type) {
    case 5:
    case 13: {
        int32_t number = 0;
        if (dg_scanf(dg, "+d", &number) != 0)
            return -1;
        return lea_value_ex_set(value, type, number);
    }
    case 8: {
        uint32_t address = 0;
        if (dg_scanf(dg, "+a", &address) != 0)
            return -1;
        return lea_value_ex_set(value, type, static_cast<int>(address));
    }
    default: {
        char *text = nullptr;
        if (dg_scanf(dg, "+s", &text) != 0 || !text)
            return -1;
        return lea_value_ex_set(value, type, text);
    }
    }
}

// Reads the values of one entry, one per field descriptor.
static int read_entry(_NexalDatagram *dg, leacol_log *table, leacol_log_entry *entry)
{
    int index = 0;
    for (lst_node_t *node = lst_first(table->fld_descs); node; node = lst_next(node), ++index) {
        int type = static_cast<const leacol_log_fld_desc *>(lst_data(node))->type;
        lea_value_ex value{};
        int rc = read_value(dg, type, &value);
        if (rc == 0)
            rc = leacol_log_entry_set_val(entry, index, &value);
        lea_value_ex_destroy_e(&value);
        if (rc != 0)
            return bad_format();
    }
    return 0;
}

int leacol_log_deserialize(leacol_log *table, _NexalDatagram *dg)
{
    int32_t fields = 0, entries = 0;
    if (dg_scanf(dg, "dd", &fields, &entries) != 0)
        return bad_format();
    // A descriptor takes at least eight bytes (its type and the length of
    // its name), a value at least four: counts beyond what the body holds
    // are refused before anything is made for them. Without fields an
    // entry takes no bytes at all, so there can be none.
    if (fields < 0 || entries < 0 || fields > dg_get_remaining(dg) / 8)
        return bad_format();
    for (int32_t i = 0; i < fields; ++i) {
        int32_t type = 0;
        char *name = nullptr;
        if (dg_scanf(dg, "+ds", &type, &name) != 0 || !name)
            return bad_format();
        if (!travels(type)) {
            lea__fail(NEXAL_ERR_SESSION_CLOSED, "leacol_log_deserialize: unsupported lea_vt recieved");
            return 1;
        }
        if (leacol_log_add_fld_desc(table, type, name) != 0)
            return bad_format();
    }
    if (fields == 0 ? entries != 0 : entries > dg_get_remaining(dg) / (4 * fields))
        return bad_format();
    for (int32_t i = 0; i < entries; ++i) {
        leacol_log_entry *entry = leacol_log_entry_create(fields);
        if (!entry)
            return 1;
        if (read_entry(dg, table, entry) != 0) {
            leacol_log_entry_destroy(entry);
            return 1;
        }
        lea__report("leacol_log_deserialize: got entry info");
        int added = leacol_log_add_entry(table, entry);
        leacol_log_entry_destroy(entry);
        if (added != 0)
            return 1;
    }
    return 0;
}
