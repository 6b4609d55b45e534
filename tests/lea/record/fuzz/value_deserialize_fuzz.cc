// Reads arbitrary bytes as the datagram form of a value. A value that comes
// out must announce its own size, write a form that reads back to the same
// form, and copy and release cleanly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/debug/debug.h"
#include "lea/record/nexal_value.h"
#include "session/codec/dg.h"

static void check(bool ok)
{
    if (!ok)
        abort();
}

static std::vector<char> written(const nexal_value_t *value)
{
    _NexalDatagram dg;
    dg_init_with_realloc(&dg, nullptr, 0x40f, 64, 64);
    check(nexal_value_serialize(&dg, value) == 0);
    check(nexal_value_size(value) == dg.length);
    std::vector<char> bytes(dg.body, dg.body + dg.length);
    dg_destroy(&dg);
    return bytes;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An exact-size copy, so that any read past the body is caught.
    std::vector<char> body(data, data + size);
    _NexalDatagram dg;
    dg_create(&dg, nullptr, 0x40f, body.data(), static_cast<int>(body.size()));
    nexal_value_t *value = nexal_value_deserialize(&dg);
    check(dg.cursor >= 0 && dg.cursor <= dg.length);
    if (!value)
        return 0;

    std::vector<char> form = written(value);
    _NexalDatagram again;
    dg_create(&again, nullptr, 0x40f, form.data(), static_cast<int>(form.size()));
    nexal_value_t *back = nexal_value_deserialize(&again);
    check(back && again.cursor == again.length);
    check(written(back) == form);

    nexal_value_ex *copy = nexal_value_ex_duplicate(back);
    check(copy && written(copy) == form);
    nexal_value_ex_destroy(copy);
    nexal_value_destroy(back);
    nexal_value_destroy(value);
    return 0;
}
