// The digest table and the four operations every row offers: init, update,
// final and pad. A row's digest comes from the TLS library; the pad step,
// which the TLS library does not offer, is done here by hand.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>

#include "base/debug/debug_gate.h"

#define MD_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

// How the message length ends the padding.
enum md__length_field : int {
    MD_LENGTH_LE64,  // 8 bytes, least significant first (MD4, MD5)
    MD_LENGTH_BE64,  // 8 bytes, most significant first (SHA-1, SHA-256)
    MD_LENGTH_BE128, // 16 bytes, most significant first (the SHA-512 rows)
};

struct md__row {
    const char *name;
    unsigned size;
    unsigned block;
    int type;
    md__length_field length_field;
    const EVP_MD *md;
};

// A running digest: the TLS library's context and the bytes fed since init,
// which the pad step needs. A zero-filled context holds nothing.
struct md__ctx {
    EVP_MD_CTX *evp;
    uint64_t count;
};

// The row of a type; null when the type has none or its digest is missing
// from the TLS library (MD4 needs the legacy provider).
const md__row *md__row_of(int type);

int md__init(md__ctx *ctx, const md__row *row);
int md__update(md__ctx *ctx, const void *data, size_t len);
// Writes row->size bytes.
int md__final(md__ctx *ctx, unsigned char *out);
// Feeds the algorithm's own padding of everything hashed so far.
int md__pad(md__ctx *ctx, const md__row *row);
// Releases the TLS library's context; the context holds nothing afterwards.
void md__release(md__ctx *ctx);
