// A set read from any text writes a text that reads back to an equal set.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/debug/debug.h"
#include "base/set/fwobj.h"
#include "base/set/fwset.h"
#include "base/set/sio.h"
#include "support/fuzz_quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fw_seterrorfunc(quiet, nullptr);
    std::string text(reinterpret_cast<const char *>(data), size);
    fwset *first = sio_sread(text.c_str());
    // Text that does not parse is not a failure here; only a set that was read is written and
    // checked.
    if (!first)
        return 0;
    const char *written = sio_swrite_ul(nullptr, 0, first);
    if (!written) {
        fprintf(stderr, "a set that was read cannot be written\n");
        abort();
    }
    // The written text is kept as a string for the second read and for the failure message below.
    std::string copy = written;
    fwset *second = sio_sread(copy.c_str());
    // Equality is checked on content, so a failed read or any change in names or values aborts
    // with the text that was written.
    if (!second || !fwobj_isequal(first, second)) {
        fprintf(stderr, "write-read changed the set:\n%s", copy.c_str());
        abort();
    }
    fwset_destroy(second);
    fwset_destroy(first);
    return 0;
}
