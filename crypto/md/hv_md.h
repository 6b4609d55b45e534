// The library's digest interface: one table of seven digests named by a
// fw_md_type number, hashing of one buffer, an envelope keyed hash, HMAC with
// a key no longer than the digest's block, and an incremental HMAC over a
// state record the caller holds.
//
// Results that are lengths are the digest size on success; -1 for a null
// pointer, a zero key length, an unknown type or a short output buffer
// (which is then left untouched); hv_md_hmac gives -2 for an over-long key.
#pragma once

#include <cstddef>

// Digest numbers. 3, 4 and numbers above 8 have no digest.
enum fw_md_type : int {
    FW_MD_MD4 = 0, // the default
    FW_MD_MD5 = 1,
    FW_MD_SHA1 = 2,
    FW_MD_SHA256 = 5,
    FW_MD_SHA384 = 6,
    FW_MD_SHA512 = 7,
    FW_MD_SHA512_256 = 8,
};

// Largest digest and block of the table, in bytes.
enum : int { HV_MD_MAX_SIZE = 64, HV_MD_MAX_BLOCK = 128 };

// The digest size of a type; -1 when there is no such digest.
int hvmd_get_size(int type);
// The digest's name ("MD4", "SHA512/256" ...), or "No such MD method".
const char *hvmd_get_name(int type);

// The digest of data_len bytes (none: the empty message).
int hv_md_hashbuf(const void *data, unsigned data_len, unsigned char *out, unsigned out_len, int type);
// One digest over the key, the digest's own padding, the data and the key
// again (the envelope form of RFC 1828).
int hv_md_keyed_hash(const void *data, unsigned data_len, const void *key, unsigned key_len,
                     unsigned char *out, unsigned out_len, int type);
// HMAC of RFC 2104; a key longer than the digest's block (64 or 128 bytes)
// is refused with -2, never hashed down.
int hv_md_hmac(const void *data, unsigned data_len, const void *key, unsigned key_len, unsigned char *out,
               unsigned out_len, int type);

// An incremental HMAC. A record starts zero-filled (a caller may allocate
// hvMD_HMAC_StateSize() bytes of zeros); Init starts one HMAC, Update feeds
// data, Final finishes it with the same key and releases what Init took. A
// record serves one HMAC; the next needs a new Init.
struct hvMD_HMAC_state;

// Nothing for a null state or key or a zero key length. An unknown type or
// a key longer than the block leaves the record unusable until the next
// successful Init.
void hvMD_HMAC_Init(hvMD_HMAC_state *state, int type, const void *key, unsigned key_len);
void hvMD_HMAC_Update(hvMD_HMAC_state *state, const void *data, unsigned len);
int hvMD_HMAC_Final(hvMD_HMAC_state *state, unsigned char *out, unsigned out_len, const void *key,
                    unsigned key_len);
size_t hvMD_HMAC_StateSize();
// The one process-wide record, for callers that run one HMAC at a time.
hvMD_HMAC_state *hvMD_HMAC_State();
