// The replay filter: an I/O filter in front of a socket that first returns
// bytes someone else already read from that socket, then reads from it, so
// that TLS sees the byte stream from its beginning.
#pragma once

#include <openssl/bio.h>

// The filter's control that hands it the bytes to return first:
// BIO_ctrl(filter, HVXSSL_OOPS_CTRL_PUSH, length, bytes). Refused (-1) while
// bytes are held; the filter does not copy them. With the filter's close
// flag 1 it owns them and frees them (free) once all were returned or when
// it is freed.
constexpr int HVXSSL_OOPS_CTRL_PUSH = 201;

// The filter's method ("OOPS filter"), made once.
const BIO_METHOD *BIO_f_oops();
