// HMAC of RFC 2104 in one call. The pad block and the inner digest live in
// the call and are wiped as it returns, so calls may overlap.
#include <cstring>

#include "base/util/secret_bytes.h"
#include "crypto/md/hv_md.h"
#include "crypto/md/internal/md_row.h"

// One pass: the key XORed into a block of fill bytes, then the text.
static bool hmac_pass(md__ctx *ctx, const md__row *row, unsigned char fill, const void *key, unsigned key_len,
                      const void *text, size_t text_len, unsigned char *out)
{
    hvSecretArray<HV_MD_MAX_BLOCK> block;
    memset(block.data(), fill, row->block);
    const unsigned char *k = static_cast<const unsigned char *>(key);
    for (unsigned i = 0; i < key_len; ++i)
        block[i] ^= k[i];
    return md__init(ctx, row) == 0 && md__update(ctx, block.data(), row->block) == 0 &&
           md__update(ctx, text, text_len) == 0 && md__final(ctx, out) == 0;
}

int hv_md_hmac(const void *data, unsigned data_len, const void *key, unsigned key_len, unsigned char *out,
               unsigned out_len, int type)
{
    if (!out || !data || key_len == 0 || !key) {
        MD_DEBUG("hv_md_hmac: null data, key or output, or an empty key");
        return -1;
    }
    const md__row *row = md__row_of(type);
    if (!row || out_len < row->size) {
        MD_DEBUG("hv_md_hmac: no digest of type %d or output of %u bytes too short", type, out_len);
        return -1;
    }
    if (key_len > row->block) {
        MD_DEBUG("hv_md_hmac: key of %u bytes is longer than the block of %u", key_len, row->block);
        return -2;
    }
    md__ctx ctx = {};
    hvSecretArray<HV_MD_MAX_SIZE> inner;
    hvSecretArray<HV_MD_MAX_SIZE> outer;
    bool done = hmac_pass(&ctx, row, 0x36, key, key_len, data, data_len, inner.data()) &&
                hmac_pass(&ctx, row, 0x5c, key, key_len, inner.data(), row->size, outer.data());
    md__release(&ctx);
    if (done)
        memcpy(out, outer.data(), row->size);
    if (!done) {
        MD_DEBUG("hv_md_hmac: the digest failed");
        return -1;
    }
    return static_cast<int>(row->size);
}
