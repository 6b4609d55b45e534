// Address printers for log lines.  Each result lives in one of 32 per-thread
// slots of 256 bytes and stays valid until the same thread has made 32 more
// printer calls, so up to 32 printed addresses may stand in one line.
#pragma once

#include <cstdint>

#include "runtime/net/xaddr.h"

enum { DPRINT_SLOTS = 32, DPRINT_SLOT_SIZE = 256 };

// The next rotating slot of the calling thread; its size goes to *size.
char *dprint_get_buf(int *size);

char *praddr(uint32_t addr_no);
char *debug_print_addr(uint32_t addr_no);
char *praddr_ntoh(uint32_t addr_ho);
char *praddr6(const void *addr6);
char *debug_print_addr6(const void *addr6);
char *prxaddr(const inx_addr_hvt *x);
char *debug_print_xaddr(const inx_addr_hvt *x);
char *prxaddr_ntoh(const inx_addr_hvt *x);
char *debug_print_uaddr(const uaddr_hvt *u);

// The text of a network-order IPv4 value in a per-thread buffer of 256 bytes.
char *HV_IpAddrToIpString(uint32_t addr_no);
