// Reads arbitrary file bytes as a revocation-list file. A list that is
// taken is written back, and the file then holds exactly its DER.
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
#include "support/process_scratch.h"
#include "support/text_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Silences the library's error and debug output so arbitrary input does not flood the log.
    fw_seterrorfunc(quiet, nullptr);
    fw_set_dbgerrorfunc(quiet, nullptr);
    // Input and output live in a per-process scratch directory and are rewritten on each run.
    const std::string in = process_scratch_dir() + "/in.crl";
    const std::string out = process_scratch_dir() + "/out.crl";
    {
        std::ofstream file(in, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    fwCRL *read = nullptr;
    int rc = fwca_read_crl_file(&read, in.c_str());
    // Ownership passes to crl here, so the list is released on every return.
    fwPKobjPtr<fwCRL> crl(read);
    if (rc != 0) {
        // A refused file must not hand back a list.
        if (crl)
            abort();
        return 0;
    }
    // A read that succeeded must give a usable list that can be written out again.
    if (!crl || !crl->OK() || fwca_write_crl_file(crl.get(), out.c_str()) != 0)
        abort();
    if (read_text_file(out) != std::string(reinterpret_cast<const char *>(crl->GetBuf()), crl->BufLen())) {
        fprintf(stderr, "the written file is not the list's DER\n");
        abort();
    }
    return 0;
}
