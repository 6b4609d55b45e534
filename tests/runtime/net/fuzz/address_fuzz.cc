// Feeds arbitrary bytes to the address parsers and checks that every
// accepted text prints back to a form that parses to the same address.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/socket.h>

#include "runtime/net/addr_ether.h"
#include "runtime/net/addr_pton.h"
#include "runtime/net/addr_text.h"
#include "runtime/net/xaddr.h"

static void round_trip(int family, const std::string &text, size_t limit)
{
    uint8_t addr[16], again[16];
    if (hv_inet_pton_ex(family, text.c_str(), limit, addr) != 1)
        return;
    char printed[64];
    if (hv_inet_ntop(family, addr, printed, sizeof printed) == nullptr)
        std::abort();
    if (hv_inet_pton(family, printed, again) != 1)
        std::abort();
    if (std::memcmp(addr, again, family == AF_INET ? 4 : 16) != 0)
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first byte picks a character limit for the _ex forms.
    size_t limit = size > 0 ? data[0] : 0;
    std::string text(reinterpret_cast<const char *>(data), size);
    round_trip(AF_INET, text, limit);
    round_trip(AF_INET6, text, limit);
    round_trip(AF_INET, text, SIZE_MAX);
    round_trip(AF_INET6, text, SIZE_MAX);

    inx_addr_hvt x;
    if (xaddr_from_presentation(text.c_str(), &x)) {
        char buf[64];
        if (xaddr_str_normalize(text.c_str(), buf, sizeof buf) == nullptr)
            std::abort();
    }
    hv_get_ipv6_prefix_from_netmask_str(text.c_str());
    hv_is_valid_ipv6_network(text.c_str(), int(limit));
    uint8_t mac[6];
    hv_ether_aton(text.c_str(), mac);
    return 0;
}
