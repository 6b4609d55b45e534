// Restores arbitrary bytes as an obscured one-time password. A restored
// password is a text of half the hex digits, and obscuring it again gives
// the hex it came from (in lower case).
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/debug/debug.h"
#include "base/util/hvBinBuf.h"
#include "sic/ica/sic_ica.h"
#include "support/fuzz_quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fw_seterrorfunc(quiet, nullptr);
    fw_set_dbgerrorfunc(quiet, nullptr);
    hvBinBuf buf(data, static_cast<uint32_t>(size));
    if (UnObscureOTP(buf) != 0)
        return 0;
    if (size == 0 || buf.Len() != (size - 1) / 2 + 1 || buf.Data()[buf.Len() - 1] != '\0')
        abort();
    std::string hex(reinterpret_cast<const char *>(data), size - 1);
    for (char &c : hex)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // A restored password with a NUL inside is cut there when obscured.
    size_t text = strlen(reinterpret_cast<const char *>(buf.Data()));
    if (ObscureOTP(buf) != 0 || hex.compare(0, 2 * text, reinterpret_cast<const char *>(buf.Data())) != 0) {
        fprintf(stderr, "the password does not obscure back to its hex\n");
        abort();
    }
    return 0;
}
