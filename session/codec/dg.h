// Datagrams: a 12-byte header followed by a body of typed items. Items are
// appended with dg_printf or dg_add_* and read back with dg_scanf or
// dg_get_*; all integers on the wire are big-endian, addresses and ports go
// as the caller holds them (network order). This codec is the only code that
// reads or writes wire bytes: every decoder above it goes through these
// calls, each of which checks what remains before it touches the body.
//
// Calls that can fail return 0 on success and -1 on failure and set
// nexal_errno: 15 when an item runs past the end of the body, 16 when an
// item does not fit, 17 for an information object of the wrong type or
// text. Nothing is rolled back: items appended before a failing one stay, and
// the header's total length always equals 12 plus the body length.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "session/env/nexal_info.h"

struct _NexalSession;

constexpr int DG_HEADER_LEN = 12;

// Header bytes, in wire order: 0-3 total length (12 + body length), 4-5 the
// version bytes 1 and 1, 6-7 datagram type, 8-11 session id (0 for none).
struct _NexalDatagram {
    unsigned char header[DG_HEADER_LEN];
    char *body;
    int32_t length;   // body bytes written (or received)
    int32_t capacity; // bytes the body buffer holds
    int32_t cursor;   // read position in the body
    // 0: the body is the caller's and never grows; above 0: the datagram owns
    // a heap body and enlarges it by this many bytes when an item does not fit.
    int32_t grow_step;
};

// Construction. The session gives the header's session id (null: 0).
// dg_create wraps a complete body it does not own; dg_init starts an empty
// body in the caller's buffer; dg_init_with_realloc starts an empty owned
// heap body, which dg_destroy frees.
int dg_create(_NexalDatagram *dg, const _NexalSession *session, int type, void *body, int length);
int dg_init(_NexalDatagram *dg, const _NexalSession *session, int type, void *buffer, int capacity);
int dg_init_with_realloc(_NexalDatagram *dg, const _NexalSession *session, int type, int size, int step);
void dg_destroy(_NexalDatagram *dg);
// A zeroed heap record (null and nexal_errno 12 when out of memory), and its
// release (null allowed).
_NexalDatagram *dg_alloc();
void dg_free(_NexalDatagram *dg);

void dg_start_get(_NexalDatagram *dg);
int dg_get_data(const _NexalDatagram *dg, char **data, int *length);
// Bytes left to read at the cursor; 0 for a null datagram.
int dg_get_remaining(const _NexalDatagram *dg);

// Header fields, converted to host order. The type is -1 and the other
// values 0 for a null datagram.
int dg_get_datagram_type(const _NexalDatagram *dg);
uint32_t dg_get_session_id(const _NexalDatagram *dg);
uint32_t dg_get_total_length(const _NexalDatagram *dg);
int dg_get_version(const _NexalDatagram *dg, int *first, int *second);
const unsigned char *dg_get_header(const _NexalDatagram *dg);
int dg_set_datagram_type(_NexalDatagram *dg, int type);
int dg_set_session_id(_NexalDatagram *dg, uint32_t session_id);

// The receiving side: dg_set_header keeps a received header of exactly 12
// bytes; dg_set_received_body then points the datagram (which must not own a
// body) at the received body, which must be as long as the header says.
int dg_set_header(_NexalDatagram *dg, const void *bytes, int length);
int dg_set_received_body(_NexalDatagram *dg, void *body, int length);

// One item each, appended at the end of the body.
int dg_add_char(_NexalDatagram *dg, int c);
int dg_add_short(_NexalDatagram *dg, int value);
int dg_add_int(_NexalDatagram *dg, int value);
int dg_add_int64(_NexalDatagram *dg, int64_t value);
int dg_add_ipaddr(_NexalDatagram *dg, uint32_t address);
int dg_add_port(_NexalDatagram *dg, int port);
int dg_add_str(_NexalDatagram *dg, const char *str);
int dg_add_buf(_NexalDatagram *dg, const void *buf, int length);
int dg_add_info(_NexalDatagram *dg, const NexalInfo *info);

// One item each, read at the cursor. Strings and blocks point into the body.
// dg_get_str gives null on failure; a null string on the wire reads as the
// shared empty string. dg_get_info with a null object reads and drops the item.
int dg_get_char(_NexalDatagram *dg, char *c);
int dg_get_short(_NexalDatagram *dg, int16_t *value);
int dg_get_int(_NexalDatagram *dg, int32_t *value);
int dg_get_int64(_NexalDatagram *dg, int64_t *value);
// count d items in a row, with one check of what remains; on failure none is
// taken.
int dg_get_ints(_NexalDatagram *dg, int32_t *values, int count);
int dg_get_ipaddr(_NexalDatagram *dg, uint32_t *address);
int dg_get_port(_NexalDatagram *dg, uint16_t *port);
char *dg_get_str(_NexalDatagram *dg);
int dg_get_buf(_NexalDatagram *dg, char **buf, int *length);
int dg_get_info(_NexalDatagram *dg, NexalInfo *info);

// Format letters, one item each; a blank is skipped:
//   letter  dg_printf takes             dg_scanf takes
//   c       int (low byte)              char *
//   h       int (low 16 bits)           int16_t *
//   d       int                         int32_t *
//   L       int64_t                     int64_t *
//   a       uint32_t, network order     uint32_t *
//   p       int, port in network order  uint16_t *
//   s       const char * (null allowed) char ** (into the body)
//   b       const void *, int length    char ** (null for the length -1), int *
//   D       int count, const int *      int * (capacity in, count out), int *
//   i       const NexalInfo *           NexalInfo * (type set beforehand)
// A negative block length is written as -1, and -1 is the only negative
// length read back: any other fails the reading.
// dg_scanf starts at the beginning of the body unless the format begins
// with '+', which continues at the cursor.
int dg_printf(_NexalDatagram *dg, const char *format, ...);
int dg_vprintf(_NexalDatagram *dg, const char *format, va_list ap);
int dg_scanf(_NexalDatagram *dg, const char *format, ...);
int dg_vscanf(_NexalDatagram *dg, const char *format, va_list ap);

// Body bytes that dg_printf would append. Only s (the string), b (the
// length), D (the count) and i (the object) take an argument here. 0 for a
// null or empty format, -1 when the size does not fit an int.
int dg_sizeof(const char *format, ...);
int dg_sizeof_char();
int dg_sizeof_short();
int dg_sizeof_int();
int dg_sizeof_int64();
int dg_sizeof_ipaddr();
int dg_sizeof_port();
int dg_sizeof_int_arr(int count);
int dg_sizeof_buf(int length);
int dg_sizeof_str(const char *str);
int dg_sizeof_info(const NexalInfo *info);
