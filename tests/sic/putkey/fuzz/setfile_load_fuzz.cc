// Loads arbitrary bytes as a put-key file, secrets unscrambled, and writes
// the loaded set back. Bytes that do not parse are refused by the write and
// must be left in the file as they were. Otherwise the first write puts the
// file in its regular form (whole hex bytes, a code of its own); from then on
// a write and a load must give back the same set, so scrambling for the file
// and unscrambling on load stay each other's inverse whatever the file first
// held.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/debug/debug.h"
#include "base/set/fwobj.h"
#include "base/set/fwset.h"
#include "runtime/os/os_hvdir.h"
#include "sic/putkey/sic_setfile.h"
#include "support/fuzz_quiet.h"
#include "support/process_scratch.h"
#include "support/text_file.h"

static std::string scratch_dir()
{
    const std::string &dir = process_scratch_dir();
    set_hv_temp_dir(dir.c_str());
    return dir;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fw_seterrorfunc(quiet, nullptr);
    fw_set_dbgerrorfunc(quiet, nullptr);
    static const std::string dir = scratch_dir();
    static const std::string path = dir + "/fuzz.key";
    FILE *fp = fopen(path.c_str(), "wb");
    if (!fp)
        abort();
    fwrite(data, 1, size, fp);
    fclose(fp);

    SicSetFile *h = sicSetFile_Init(path.c_str());
    if (!sicSetFile_Get(h, 0))
        abort();
    sic_get_password(h, SIC_MY_RECORD);
    authkey_is_updated(h, SIC_MY_RECORD);
    const int refused = sic_write_kobj(h, "fuzz__", nullptr);
    sicSetFile_Free(h);
    if (refused) {
        if (size == 0 || read_text_file(path) != std::string(reinterpret_cast<const char *>(data), size)) {
            fprintf(stderr, "a refused write changed the file\n");
            abort();
        }
        return 0;
    }

    SicSetFile *first = sicSetFile_Init(path.c_str());
    fwset *regular = fwobj_copy(sicSetFile_Get(first, 0));
    if (sic_write_kobj(first, "fuzz__", nullptr) != 0)
        abort();
    SicSetFile *second = sicSetFile_Init(path.c_str());
    if (!fwobj_isequal(regular, sicSetFile_Get(second, 0))) {
        fprintf(stderr, "the set read back differs\n");
        abort();
    }
    fwset_destroy(regular);
    sicSetFile_Free(second);
    sicSetFile_Free(first);
    return 0;
}
