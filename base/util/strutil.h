// Small text helpers shared by the library: numbers to and from text,
// hexadecimal byte strings, bounded formatting and tokenising.
//
// Byte strings as text carry two hexadecimal digits per byte with the LAST
// byte first: the bytes 01 02 03 are written "030201".
#pragma once

#include <cstddef>
#include <cstdint>

// Numbers and text. fw_itos answers in a static buffer; itos, xtoa and xtos
// return heap copies that the caller frees.
const char *fw_itos(int value);
char *itos(int value);
char *xtoa(unsigned value);
char *xtos(const void *value);
unsigned long atox(const char *text);
uint64_t hv_atoui64(const char *text);
uint64_t hv_hex_strtoui64(const char *text);
int64_t hv_atoi64(const char *text);
char *hv_ui64toa(uint64_t value, char *buf, size_t size);
char *hv_i64toa(int64_t value, char *buf, size_t size);
const char *stf(int flag);
int tf(const char *text);
int is_false(const char *text);

// Hexadecimal digits and byte strings.
int is_hex(int c);
int get_hexval(int c);
int new_get_hexval(int c);
// Two digits: the byte value and 2; one digit then a non-digit or the end:
// that digit and 1; otherwise -1.
int str_to_bin(const char *text, unsigned char *value);
// Reads count digit pairs; pair i lands in buf[count - 1 - i]. Stops reading
// at the end of the text; returns the last byte value.
int string_to_bytes(const char *text, unsigned char *buf, int count);
int old_string_to_bytes(const char *text, unsigned char *buf, int count);
// Writes 2 * len lowercase digits, last byte first, and a final 0.
void bytes_to_string(const unsigned char *bytes, char *out, int len);

// Bounded formatting: the length, or -1 when the text was cut or formatting
// failed.
int HvSnprintf(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// strtok with its position kept per thread.
char *hv_strtok(char *text, const char *separators);
char *hv_strtok_r(char *text, const char *separators, char **pos);
char *hv_strndup(const char *text, size_t n);
void hv_string_free(char *text);
