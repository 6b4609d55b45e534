// The incremental HMAC over a record the caller holds. The record owns the
// TLS library's digest context from a successful Init to its Final.
#include <openssl/crypto.h>

#include <cstring>

#include "base/util/secret_bytes.h"
#include "crypto/md/hv_md.h"
#include "crypto/md/internal/md_row.h"

struct hvMD_HMAC_state {
    md__ctx ctx;
    int type; // the digest of the running HMAC; -1: unusable
    unsigned char pad[HV_MD_MAX_BLOCK];
};

static hvMD_HMAC_state shared_state;

// Fills the pad area's first block bytes with fill and XORs the key in.
static void fill_pad(hvMD_HMAC_state *state, const md__row *row, unsigned char fill, const void *key,
                     unsigned key_len)
{
    memset(state->pad, fill, row->block);
    const unsigned char *k = static_cast<const unsigned char *>(key);
    for (unsigned i = 0; i < key_len; ++i)
        state->pad[i] ^= k[i];
}

static void make_unusable(hvMD_HMAC_state *state)
{
    md__release(&state->ctx);
    state->type = -1;
}

void hvMD_HMAC_Init(hvMD_HMAC_state *state, int type, const void *key, unsigned key_len)
{
    if (!state || !key || key_len == 0)
        return;
    const md__row *row = md__row_of(type);
    // A record refused here must not go on with an HMAC an earlier Init
    // started, so it is made unusable rather than left as it was.
    if (!row || key_len > row->block) {
        MD_DEBUG("hvMD_HMAC_Init: no digest of type %d or key of %u bytes longer than its block", type,
                 key_len);
        make_unusable(state);
        return;
    }
    state->type = type;
    fill_pad(state, row, 0x36, key, key_len);
    bool started = md__init(&state->ctx, row) == 0 && md__update(&state->ctx, state->pad, row->block) == 0;
    // The pad is part of the caller's record, which outlives this call.
    OPENSSL_cleanse(state->pad, sizeof state->pad);
    if (!started) {
        MD_DEBUG("hvMD_HMAC_Init: the digest failed");
        make_unusable(state);
    }
}

void hvMD_HMAC_Update(hvMD_HMAC_state *state, const void *data, unsigned len)
{
    if (!state || !data || state->type < 0 || !state->ctx.evp)
        return;
    if (md__update(&state->ctx, data, len) != 0) {
        MD_DEBUG("hvMD_HMAC_Update: the digest failed");
        make_unusable(state);
    }
}

int hvMD_HMAC_Final(hvMD_HMAC_state *state, unsigned char *out, unsigned out_len, const void *key,
                    unsigned key_len)
{
    if (!key || !out || !state || key_len == 0 || state->type < 0 || !state->ctx.evp) {
        MD_DEBUG("hvMD_HMAC_Final: null argument, empty key or unusable state");
        return -1;
    }
    const md__row *row = md__row_of(state->type);
    // The key goes into the pad area, so one longer than the block is
    // refused rather than written past it.
    if (!row || out_len < row->size || key_len > row->block) {
        MD_DEBUG("hvMD_HMAC_Final: output of %u bytes too short or key of %u bytes too long", out_len,
                 key_len);
        return -1;
    }
    hvSecretArray<HV_MD_MAX_SIZE> inner;
    hvSecretArray<HV_MD_MAX_SIZE> outer;
    bool done = md__final(&state->ctx, inner.data()) == 0;
    fill_pad(state, row, 0x5c, key, key_len);
    done = done && md__init(&state->ctx, row) == 0 && md__update(&state->ctx, state->pad, row->block) == 0 &&
           md__update(&state->ctx, inner.data(), row->size) == 0 && md__final(&state->ctx, outer.data()) == 0;
    if (done)
        memcpy(out, outer.data(), row->size);
    // The pad is part of the caller's record, which outlives this call.
    OPENSSL_cleanse(state->pad, sizeof state->pad);
    make_unusable(state);
    if (!done) {
        MD_DEBUG("hvMD_HMAC_Final: the digest failed");
        return -1;
    }
    return static_cast<int>(row->size);
}

size_t hvMD_HMAC_StateSize()
{
    return sizeof(hvMD_HMAC_state);
}

hvMD_HMAC_state *hvMD_HMAC_State()
{
    return &shared_state;
}
