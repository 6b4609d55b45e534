// Reads arbitrary bytes as the text form of an attribute set.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/debug/debug.h"
#include "base/set/fwset.h"
#include "base/set/sio.h"
#include "support/fuzz_quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fw_seterrorfunc(quiet, nullptr);
    std::string text(reinterpret_cast<const char *>(data), size);
    if (size > 0 && data[0] == '!')
        sio_noscope_set(1); // also exercise the lenient reference handler
    fwset_destroy(sio_sread(text.c_str()));
    sio_noscope_set(0);
    return 0;
}
