// Size and name of a digest, the digest of one buffer and the envelope keyed
// hash. Each call keeps its digest context to itself.
#include <cstring>

#include "base/util/secret_bytes.h"
#include "crypto/md/hv_md.h"
#include "crypto/md/internal/md_row.h"

int hvmd_get_size(int type)
{
    const md__row *row = md__row_of(type);
    // -1 both for a type with no row and for a digest the TLS library could not fetch, because
    // md__row_of returns null in both cases.
    return row ? static_cast<int>(row->size) : -1;
}

const char *hvmd_get_name(int type)
{
    const md__row *row = md__row_of(type);
    return row ? row->name : "No such MD method";
}

int hv_md_hashbuf(const void *data, unsigned data_len, unsigned char *out, unsigned out_len, int type)
{
    // Null data is refused even when data_len is 0.
    if (!out || !data) {
        MD_DEBUG("hv_md_hashbuf: null data or output");
        return -1;
    }
    const md__row *row = md__row_of(type);
    if (!row || out_len < row->size) {
        MD_DEBUG("hv_md_hashbuf: no digest of type %d or output of %u bytes too short", type, out_len);
        return -1;
    }
    // The digest goes to a buffer of the largest size first, so out changes only on success and
    // only its first row->size bytes are written.
    unsigned char digest[HV_MD_MAX_SIZE];
    if (EVP_Digest(data, data_len, digest, nullptr, row->md, nullptr) != 1) {
        MD_DEBUG("hv_md_hashbuf: the digest failed");
        return -1;
    }
    memcpy(out, digest, row->size);
    return static_cast<int>(row->size);
}

int hv_md_keyed_hash(const void *data, unsigned data_len, const void *key, unsigned key_len,
                     unsigned char *out, unsigned out_len, int type)
{
    if (!out || !data || !key || key_len == 0) {
        MD_DEBUG("hv_md_keyed_hash: null data, key or output, or an empty key");
        return -1;
    }
    const md__row *row = md__row_of(type);
    if (!row || out_len < row->size) {
        MD_DEBUG("hv_md_keyed_hash: no digest of type %d or output of %u bytes too short", type, out_len);
        return -1;
    }
    // Zero-filled so that md__init creates the library context; md__release then frees it
    // whichever step failed.
    md__ctx ctx = {};
    hvSecretArray<HV_MD_MAX_SIZE> digest;
    // The && chain stops at the first failing step. Example: MD5 with a 16-byte key makes md__pad
    // feed 48 bytes, so the data starts on a 64-byte block boundary.
    bool done = md__init(&ctx, row) == 0 && md__update(&ctx, key, key_len) == 0 && md__pad(&ctx, row) == 0 &&
                md__update(&ctx, data, data_len) == 0 && md__update(&ctx, key, key_len) == 0 &&
                md__final(&ctx, digest.data()) == 0;
    md__release(&ctx);
    if (!done) {
        MD_DEBUG("hv_md_keyed_hash: the digest failed");
        return -1;
    }
    memcpy(out, digest.data(), row->size);
    return static_cast<int>(row->size);
}
