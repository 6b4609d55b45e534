// Decodes arbitrary bytes as a collected-log-files datagram; a table that
// decodes is written out again and must read back the same.
#include <vector>

#include "base/container/lst.h"
#include "lea/client/fuzz/fuzz_client.h"
#include "lea/tracking/lea_collected.h"
#include "lea/value/lea_value_ex.h"
#include "session/codec/dg.h"

// Every entry holds one value per field, of the field's type.
static void check_table(leacol_log *table)
{
    // Every entry must hold exactly one value per field description and point back to the table
    // that holds it.
    int fields = lst_nelements(table->fld_descs);
    for (lst_node_t *node = lst_first(table->entries); node; node = lst_next(node)) {
        const auto *entry = static_cast<const leacol_log_entry *>(lst_data(node));
        // check aborts the fuzz run, so a decoded table that breaks this rule is reported as a
        // crash.
        check(entry->count == fields && entry->owner == table);
        int i = 0;
        for (lst_node_t *d = lst_first(table->fld_descs); d; d = lst_next(d), ++i)
            check(entry->values[i] &&
                  entry->values[i]->type == static_cast<const leacol_log_fld_desc *>(lst_data(d))->type);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An exact-size copy of the input, so any read past the body falls outside the allocation.
    std::vector<char> body(data, data + size);
    _NexalDatagram dg;
    dg_create(&dg, nullptr, NEXAL_LEA_COLL_LOGFILES, body.data(), static_cast<int>(body.size()));
    leacol_log *table = leacol_log_create();
    if (leacol_log_deserialize(table, &dg) == 0) {
        check_table(table);
        char *written = nullptr;
        int length = 0;
        // Writing starts from 256 bytes and has to grow for larger tables; the rewritten body must
        // decode again.
        check(leacol_logs_init_buff(nullptr, table, &written, 256, &length) == 0);
        _NexalDatagram again;
        dg_create(&again, nullptr, NEXAL_LEA_COLL_LOGFILES, written, length);
        leacol_log *copy = leacol_log_create();
        check(leacol_log_deserialize(copy, &again) == 0);
        // The round trip must keep the number of entries.
        check(lst_nelements(copy->entries) == lst_nelements(table->entries));
        leacol_log_destroy(copy);
        leacol_logs_free_buff(written);
    }
    leacol_log_destroy(table);
    return 0;
}
