// Reads arbitrary text as a distribution point's directory name and URI;
// a number found is 0 or a positive number of at most five digits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/debug/debug.h"
#include "support/fuzz_quiet.h"
#include "trust/diskcache/fwca_crl_number.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fw_seterrorfunc(quiet, nullptr);
    fw_set_dbgerrorfunc(quiet, nullptr);
    const std::string text(reinterpret_cast<const char *>(data), size);
    for (auto parse : {fwca_DN_to_crl_number, fwca_URI_to_crl_number}) {
        int number = -1;
        if (parse(text.c_str(), &number) == 0 && (number < 0 || number > 99999))
            abort();
    }
    return 0;
}
