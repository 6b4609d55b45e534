// Reads arbitrary file bytes as a revocation-list file. A list that is
// taken is written back, and the file then holds exactly its DER.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "base/debug/debug.h"
#include "cert/crl/fwCRL.h"
#include "sic/ica/sic_ica.h"
#include "support/fuzz_quiet.h"
#include "support/text_file.h"

// A directory of the run's own, with its two files removed at exit; a plain
// array, so it still holds the path when the exit handler runs.
static char work[] = "/tmp/nexal_crl_fuzz_XXXXXX";

static void remove_work()
{
    unlink((std::string(work) + "/in.crl").c_str());
    unlink((std::string(work) + "/out.crl").c_str());
    rmdir(work);
}

static std::string work_dir()
{
    static const bool made = [] {
        if (!mkdtemp(work))
            abort();
        atexit(remove_work);
        return true;
    }();
    (void)made;
    return work;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fw_seterrorfunc(quiet, nullptr);
    fw_set_dbgerrorfunc(quiet, nullptr);
    const std::string in = work_dir() + "/in.crl";
    const std::string out = work_dir() + "/out.crl";
    {
        std::ofstream file(in, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    fwCRL *read = nullptr;
    int rc = fwca_read_crl_file(&read, in.c_str());
    fwPKobjPtr<fwCRL> crl(read);
    if (rc != 0) {
        if (crl)
            abort();
        return 0;
    }
    if (!crl || !crl->OK() || fwca_write_crl_file(crl.get(), out.c_str()) != 0)
        abort();
    if (read_text_file(out) != std::string(reinterpret_cast<const char *>(crl->GetBuf()), crl->BufLen())) {
        fprintf(stderr, "the written file is not the list's DER\n");
        abort();
    }
    return 0;
}
