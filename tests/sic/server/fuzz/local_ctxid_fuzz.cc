// Reads the context number of arbitrary local SIC names: a name is taken
// only when it is the local SIC name followed by the plain decimal form of
// the number it gives.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sic/server/sic_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string name(reinterpret_cast<const char *>(data), size);
    int ctx_id = -1;
    if (sic_server_get_ctxid_from_local_sicname(name.c_str(), &ctx_id) != 0)
        return 0;
    const std::string digits = name.c_str() + std::string(SIC_LOCAL_SIC_NAME).size();
    if (ctx_id < 0 || std::stol(digits) != ctx_id ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        fprintf(stderr, "accepted %s as %d\n", name.c_str(), ctx_id);
        std::abort();
    }
    return 0;
}
