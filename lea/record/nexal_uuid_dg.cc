// The datagram form of a UUID: a D item of count 4 with the words in order.
#include "lea/internal/lea_report.h"
#include "lea/record/nexal_uuid.h"
#include "session/codec/dg.h"

int nexal_uuid_serialize(const nexal_uuid *uuid, _NexalDatagram *dg)
{
    if (!uuid || !dg) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_uuid_serialize: invalid parameters specified");
        return -1;
    }
    // Each uint32_t is passed as an int with its bit pattern kept. For example, 0xffffffff is
    // written as -1 and cast back to 0xffffffff when read.
    int words[4];
    for (int i = 0; i < 4; ++i)
        words[i] = static_cast<int>(uuid->words[i]);
    if (dg_printf(dg, "D", 4, words) < 0) {
        lea__report("nexal_uuid_serialize: failed to write to datagram");
        return -1;
    }
    return 0;
}

int nexal_uuid_deserialize(nexal_uuid *uuid, _NexalDatagram *dg)
{
    if (!uuid || !dg) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_uuid_deserialize: invalid parameters specified");
        return -1;
    }
    // count is set to 4 before the scan and checked after it, so only an item of exactly four
    // words is accepted.
    int count = 4;
    int words[4];
    if (dg_scanf(dg, "+D", &count, words) < 0) {
        lea__report("nexal_uuid_deserialize: failed to read from datagram");
        return -1;
    }
    // On a wrong count the uuid is left untouched and nexal_errno is set to -1.
    if (count != 4) {
        lea__fail(-1, "nexal_uuid_deserialize: invalid array length in datagram");
        return -1;
    }
    // The words are cast back to uint32_t, restoring the bit patterns that serialize wrote.
    return nexal_uuid_set(uuid, static_cast<uint32_t>(words[0]), static_cast<uint32_t>(words[1]),
                          static_cast<uint32_t>(words[2]), static_cast<uint32_t>(words[3]));
}
