// Restores arbitrary sets, read from the text form or the compact binary
// form as a stored set would be, under a few member names.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/debug/debug.h"
#include "base/set/EncodeSet.h"
#include "base/set/fwset.h"
#include "base/set/sio.h"
#include "crypto/util/patch_set.h"
#include "support/fuzz_quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char *const names[] = {"password", "key", "value", nullptr};
    fw_seterrorfunc(quiet, nullptr);
    fw_set_dbgerrorfunc(quiet, nullptr);
    if (size == 0)
        return 0;
    fwset *set;
    if (data[0] == 'B') {
        set = DecodeFwset(data + 1, static_cast<int>(size - 1), 0);
    } else {
        std::string text(reinterpret_cast<const char *>(data), size);
        set = sio_sread(text.c_str());
    }
    if (set) {
        hv_unpatch_set(set, names);
        fwset_destroy(set);
    }
    return 0;
}
