// Reads arbitrary bytes as the wire form of a rulebase. A failed read must
// leave no rulebase; a rulebase that comes out must write a form that reads
// back to a rulebase writing the same bytes, and must survive its dump and
// both resolutions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/debug/debug.h"
#include "lea/filter/nexal_filter_dg.h"
#include "lea/filter/nexal_filter_print.h"
#include "lea/filter/nexal_filter_resolve.h"
#include "session/codec/dg.h"
#include "support/fuzz_quiet.h"

static void check(bool ok)
{
    if (!ok)
        abort();
}

static std::vector<char> written(const nexal_filter_rulebase *rulebase, int id)
{
    _NexalDatagram dg;
    dg_init_with_realloc(&dg, nullptr, 0x40f, 256, 256);
    check(nexal_filter_rulebase_register(&dg, rulebase, id) == 0);
    std::vector<char> bytes(dg.body, dg.body + dg.length);
    dg_destroy(&dg);
    return bytes;
}

// Names resolve to their length, "" to -1.
static int name_to_id(const char *name, int *id, void *)
{
    *id = name[0] ? static_cast<int>(strlen(name)) : -1;
    return 0;
}

// Texts resolve to as many words as their length modulo 3; "fail" fails.
static int text_to_values(const char *text, int *count, nexal_value_ex ***values)
{
    if (strcmp(text, "fail") == 0)
        return 1;
    *count = static_cast<int>(strlen(text) % 3);
    *values = static_cast<nexal_value_ex **>(malloc(3 * sizeof(nexal_value_ex *)));
    for (int i = 0; i < *count; ++i) {
        (*values)[i] = nexal_value_ex_create();
        nexal_value_ex_set((*values)[i], 1, i, 0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    dodebugprt = 1;
    fw_set_dbgerrorfunc(quiet, nullptr);
    std::vector<char> body(data, data + size);
    _NexalDatagram dg;
    dg_create(&dg, nullptr, 0x40f, body.data(), static_cast<int>(body.size()));
    // Any non-null start: a failed read must clear it.
    nexal_filter_rulebase *rulebase = reinterpret_cast<nexal_filter_rulebase *>(&dg);
    int operation = -1, id = -1;
    int rc = nexal_dg2filter(&dg, &rulebase, &operation, &id);
    check(dg.cursor >= 0 && dg.cursor <= dg.length);
    if (rc < 0 || operation == NEXAL_FILTER_WITHDRAW) {
        check(rulebase == nullptr);
        return 0;
    }
    check(rulebase != nullptr);

    std::vector<char> form = written(rulebase, id);
    _NexalDatagram again;
    dg_create(&again, nullptr, 0x40f, form.data(), static_cast<int>(form.size()));
    nexal_filter_rulebase *back = nullptr;
    check(nexal_dg2filter(&again, &back, &operation, &id) == 0 && again.cursor == again.length);
    check(written(back, id) == form);
    nexal_filter_rulebase_destroy(back);

    nexal_filter_rulebase_print(rulebase);
    nexal_filter_rulebase_resolve_fields(rulebase, name_to_id, nullptr);
    nexal_filter_value_resolver resolvers[NEXAL_VALUE_TYPE_MAX + 1] = {};
    resolvers[32] = resolvers[34] = resolvers[36] = text_to_values;
    nexal_filter_rulebase *resolved = nullptr;
    if (nexal_filter_rulebase_resolve_values(rulebase, &resolved, resolvers) == 0) {
        nexal_filter_rulebase_print(resolved);
        nexal_filter_rulebase_destroy(resolved);
    }
    nexal_filter_rulebase_destroy(rulebase);
    return 0;
}
