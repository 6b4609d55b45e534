// The library's own address text parser and printer.  Unlike the system's
// inet_pton it accepts leading zeros in IPv4 octets (decimal, never octal)
// and IPv6 groups of more than four digits whose value fits in 16 bits.
#pragma once

#include <cstddef>

// 1 parsed (4 or 16 bytes written to out in network order), 0 not a valid
// text (out untouched), -1 family neither AF_INET nor AF_INET6.
int hv_inet_pton(int family, const char *text, void *out);
// As hv_inet_pton, reading at most max_chars characters of text.
int hv_inet_pton_ex(int family, const char *text, size_t max_chars, void *out);
int hv_inet_pton6(const char *text, size_t max_chars, void *out);

// The text of the address in buf, or NULL for another family or when the
// text and its terminating zero do not fit in size (buf is then untouched).
char *hv_inet_ntop(int family, const void *addr, char *buf, size_t size);
