// Reads arbitrary bytes as a library configuration file, into a new set and
// into a given one.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/set/fwobj.h"
#include "base/set/sio.h"
#include "session/env/internal/nexal_conf_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    FILE *fp = fmemopen(const_cast<uint8_t *>(data), size, "r");
    if (!fp)
        return 0;
    fwset *given = (data[0] & 1) ? fwobj_newlist() : nullptr;
    fwset *set = nexal_conf_file2fwobj(fp, "fuzz.conf", given);
    fclose(fp);
    // Whatever was read must still write as text.
    if (set)
        sio_swrite(nullptr, 0, set);
    if (given)
        fwobj_destroy(given);
    else if (set)
        fwobj_destroy(set);
    return 0;
}
