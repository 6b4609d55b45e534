// Conversions between address texts and IPv4, IPv6 and tagged addresses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/net/xaddr.h"

// Tagged address from a literal, IPv4 tried first: 1 and out set, or 0.
int xaddr_from_presentation(const char *text, inx_addr_hvt *out);
inx_addr_hvt *xaddr_from_str(const char *text, inx_addr_hvt *out);
int hvipaddr_from_str(const char *text, inx_addr_hvt *out);
inx_addr_hvt *xaddr_from_str_no(const char *text, inx_addr_hvt *out);
inx_addr_hvt *xaddr_from_str_ho(const char *text, inx_addr_hvt *out);
int hv_addr_from_str(const char *text, void *out);
int hv_addr_from_str_no(const char *text, void *out);
int hv_addr_from_str_ho(const char *text, uint32_t *out);
int hv_addr6_from_str(const char *text, void *out);
int isipxaddr(const char *text);
int isip6addr(const char *text);

char *xaddr_to_str(const inx_addr_hvt *x, char *buf, size_t size);
char *xaddr_to_str_no(const inx_addr_hvt *x, char *buf, size_t size);
char *hvipaddr_to_str(const inx_addr_hvt *x, char *buf, size_t size);
char *xaddr_to_str_ho(const inx_addr_hvt *x, char *buf, size_t size);
char *xaddr_to_str_ntoh(const inx_addr_hvt *x, char *buf, size_t size);
char *hv_addr_to_str(const void *addr, char *buf, size_t size);
char *hv_addr_to_str_no(const void *addr, char *buf, size_t size);
char *hv_addr_to_str_ho(const uint32_t *addr, char *buf, size_t size);
char *hv_addr6_to_str(const void *addr, char *buf, size_t size);

// The canonical text of an address text, or NULL for an invalid one.
char *xaddr_str_normalize(const char *text, char *buf, size_t size);
char *hv_addr_str_normalize(const char *text, char *buf, size_t size);
char *hv_addr6_str_normalize(const char *text, char *buf, size_t size);

// Whether text is wholly a dotted IPv4 address: four decimal numbers of 0
// to 255 without leading zeros, with nothing before, after or inside them
// (a NUL byte included). That is the form fw_inet_ntoa writes, so a name
// that passes is the very text an address is known by.
bool hv_is_dotted_ipv4(std::string_view text);

// "a.b.c.d" of a network-order IPv4 value into buf (at least 16 bytes), or
// into one static buffer shared by every caller when buf is NULL.
char *fw_inet_ntoa(char *buf, uint32_t addr);
char *ipaddr(char *buf, uint32_t addr);
