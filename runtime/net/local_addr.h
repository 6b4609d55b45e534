// The process-wide local-address override.  Several instances sharing one
// machine behind one configured address set RUD_SOMEIP_ADDR (and
// RUD_SOMEIP_ADDR6); the host then presents that address instead of its
// own, and sockets bind to it.
#pragma once

#include <cstdint>

#include "runtime/net/xaddr.h"

// The IPv4 / IPv6 override text, "localhost" when there is none.
const char *get_local_address();
const char *get_local_address6();
// The bind address (network order), 0 / :: when there is no override.
uint32_t get_any_in_addr();
in6_addr_hvt get_any_in6_addr();
int is_virtual_local_address();
int is_virtual_local_address6();
int is_rud_env();
// Makes text the override of both families; 0, or -1 for a text that is no
// IPv4 address or is 1024 characters or longer.
int set_local_address(const char *text);
int reset_local_address();
