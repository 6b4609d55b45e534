#include "runtime/net/addr_ether.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/net/internal/net_debug.h"

// Each group reads as strtol reads base 16; a colon after a group asks for
// the next one, and the sixth group may end the text, be followed by white
// space or by one more colon.
int hv_ether_aton(const char *text, uint8_t *ether)
{
    if (text == nullptr || ether == nullptr) {
        NET_DEBUG("hv_ether_aton: NULL parameter, addr=%p, ether=%p", static_cast<const void *>(text),
                  static_cast<void *>(ether));
        return -1;
    }
    uint8_t tmp[6];
    const char *p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    for (int i = 0; i < 6; ++i) {
        char *end;
        long v = std::strtol(p, &end, 16);
        if (end == p || v < 0 || v > 255) {
            NET_DEBUG("hv_ether_aton: failed to convert string");
            return -1;
        }
        tmp[i] = uint8_t(v);
        if (*end == ':' && i < 5) {
            p = end + 1;
            continue;
        }
        if (i == 5 && (*end == ':' || *end == '\0' || std::isspace(static_cast<unsigned char>(*end))))
            break;
        NET_DEBUG("hv_ether_aton: illegal input string");
        return -1;
    }
    std::memcpy(ether, tmp, 6);
    return 0;
}

int hv_ether_ntoa(const uint8_t *ether, char *out)
{
    if (ether == nullptr || out == nullptr) {
        NET_DEBUG("hv_ether_ntoa:NULL parameter, addr=%p, addr_str=%p", static_cast<const void *>(ether),
                  static_cast<void *>(out));
        return -1;
    }
    int n = std::snprintf(out, 18, "%02x:%02x:%02x:%02x:%02x:%02x", ether[0], ether[1], ether[2], ether[3],
                          ether[4], ether[5]);
    if (n != 17) {
        NET_DEBUG("hv_ether_ntoa:failed to print mac address on string");
        return -1;
    }
    return 0;
}
