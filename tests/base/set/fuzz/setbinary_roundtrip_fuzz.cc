// A set that encodes decodes back to an equal set. The set comes from the
// input read as text, so the fuzzer explores names, nesting and sharing.
// Attributes whose names begin with "_" are never encoded; they are removed
// first so that the comparison sees only what travels.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/debug/debug.h"
#include "base/set/EncodeSet.h"
#include "base/set/fwobj.h"
#include "base/set/fwset.h"
#include "base/set/sio.h"
#include "support/fuzz_quiet.h"

static void strip_underscore(fwset *set)
{
    fwset_iterator it(set);
    fwset *v = it.next();
    while (v) {
        if (it.name()[0] == '_') {
            v = it.delcur();
            continue;
        }
        strip_underscore(v);
        v = it.next();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fw_seterrorfunc(quiet, nullptr);
    std::string text(reinterpret_cast<const char *>(data), size);
    fwset *set = sio_sread(text.c_str());
    if (!set)
        return 0;
    strip_underscore(set);
    int len = 0;
    unsigned char *buf = EncodeFwset(set, &len, 0, nullptr);
    if (buf) {
        fwset *back = DecodeFwset(buf, len, nullptr);
        if (!back || !fwobj_isequal(set, back)) {
            fprintf(stderr, "encode-decode changed the set:\n%s", sio_swrite(nullptr, 0, set));
            abort();
        }
        fwset_destroy(back);
        FreeEncodedSet(buf);
    }
    fwset_destroy(set);
    return 0;
}
