// Debug lines of the ASN.1 types, and the failure line of a decode.
#pragma once

#include <cstddef>

#include <openssl/asn1t.h>

#include "base/debug/debug_gate.h"

#define ASN_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

// Writes the one line of a failed decode of item from the bytes at p (len
// of them, offset into the caller's window), in the words of the type's
// content decoder: a missing element, a length discrepancy, an unexpected
// tag, or the element whose content failed, read from the TLS library's
// error queue and the headers of the bytes. Empties the error queue.
void fwasn__decode_failed(const ASN1_ITEM *item, const char *type, const unsigned char *p, long len,
                          size_t offset);
