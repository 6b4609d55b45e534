#include "runtime/net/local_addr.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>

#include "runtime/net/addr_pton.h"
#include "runtime/net/internal/net_debug.h"

namespace {
const char localhost[] = "localhost";
bool initialised;
const char *text4 = localhost;
const char *text6 = localhost;
uint32_t bind4;
in6_addr_hvt bind6;
char env_text4[1024];
char env_text6[1024];
char set_text[1024];
} // namespace

// Reads one override variable; a value that is no address of its family, or
// does not fit, is refused and the default kept, so that a typing error
// never makes the host bind to the broadcast address.
static bool read_override(const char *name, int family, char *text, void *addr)
{
    const char *value = std::getenv(name);
    if (value == nullptr)
        return false;
    uint8_t parsed[16];
    if (std::strlen(value) >= sizeof env_text4 || hv_inet_pton(family, value, parsed) != 1) {
        NET_DEBUG("read_local_address: ignoring %s=<%s>: not an IPv%d address", name, value,
                  family == AF_INET ? 4 : 6);
        return false;
    }
    std::strcpy(text, value);
    std::memcpy(addr, parsed, family == AF_INET ? 4 : 16);
    return true;
}

static void settle()
{
    if (initialised)
        return;
    text4 = read_override("RUD_SOMEIP_ADDR", AF_INET, env_text4, &bind4) ? env_text4 : localhost;
    if (text4 == localhost)
        bind4 = 0;
    text6 = read_override("RUD_SOMEIP_ADDR6", AF_INET6, env_text6, &bind6) ? env_text6 : localhost;
    if (text6 == localhost)
        bind6 = hv_in6addr_any;
    initialised = true;
}

const char *get_local_address()
{
    settle();
    return text4;
}

const char *get_local_address6()
{
    settle();
    return text6;
}

uint32_t get_any_in_addr()
{
    settle();
    return bind4;
}

in6_addr_hvt get_any_in6_addr()
{
    settle();
    return bind6;
}

int is_virtual_local_address()
{
    settle();
    return std::strcmp(text4, localhost) != 0;
}

int is_virtual_local_address6()
{
    settle();
    return std::strcmp(text6, localhost) != 0;
}

int is_rud_env()
{
    return is_virtual_local_address() || is_virtual_local_address6();
}

// Does not mark the override settled: until a getter has run once, the
// environment still decides.
int set_local_address(const char *text)
{
    if (text == nullptr)
        return -1;
    uint32_t addr = inet_addr(text);
    if (addr == INADDR_NONE)
        return -1;
    if (std::strlen(text) >= sizeof set_text) {
        NET_DEBUG("set_local_address: failed : address too long");
        return -1;
    }
    std::strcpy(set_text, text);
    text4 = set_text;
    text6 = set_text;
    bind4 = addr;
    if (hv_inet_pton(AF_INET6, set_text, &bind6) != 1)
        bind6 = hv_in6addr_any;
    return 0;
}

int reset_local_address()
{
    text4 = localhost;
    text6 = localhost;
    bind4 = 0;
    bind6 = hv_in6addr_any;
    return 0;
}
