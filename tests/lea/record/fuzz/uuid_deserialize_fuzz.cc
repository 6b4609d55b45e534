// Reads arbitrary bytes as the datagram form of a UUID. A UUID that comes
// out must have read exactly the first 20 bytes, write them back unchanged,
// and survive its text form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lea/record/nexal_uuid.h"
#include "session/codec/dg.h"

static void check(bool ok)
{
    if (!ok)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<char> body(data, data + size);
    _NexalDatagram dg;
    dg_create(&dg, nullptr, 0x40f, body.data(), static_cast<int>(body.size()));
    nexal_uuid uuid = {{0, 0, 0, 0}};
    if (nexal_uuid_deserialize(&uuid, &dg) < 0)
        return 0;
    check(dg.cursor == 20);

    _NexalDatagram out;
    char buffer[20];
    dg_init(&out, nullptr, 0x40f, buffer, sizeof buffer);
    check(nexal_uuid_serialize(&uuid, &out) == 0);
    check(memcmp(buffer, data, sizeof buffer) == 0);

    char text[NEXAL_UUID_TEXT_SIZE];
    check(nexal_uuid_to_string(&uuid, text, sizeof text) == 0);
    nexal_uuid back;
    check(nexal_uuid_from_string(&back, text) == 0);
    check(nexal_uuid_equal(&back, &uuid) == 1);
    return 0;
}
