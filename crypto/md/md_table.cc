// The digest table. Digests are fetched from the TLS library once; MD4 lives
// only in its legacy provider, and loading one provider by name drops the
// implicitly loaded default one, so both are loaded.
#include <openssl/provider.h>

#include <cstring>
#include <mutex>

#include "crypto/md/hv_md.h"
#include "crypto/md/internal/md_row.h"

namespace {

struct row_spec {
    const char *name;
    const char *fetch_name;
    unsigned size;
    unsigned block;
    int type;
    md__length_field length_field;
};

// Searched in this order; type 0 always selects the first row.
const row_spec row_specs[] = {
    {"MD4", "MD4", 16, 64, FW_MD_MD4, MD_LENGTH_LE64},
    {"MD5", "MD5", 16, 64, FW_MD_MD5, MD_LENGTH_LE64},
    {"SHA1", "SHA1", 20, 64, FW_MD_SHA1, MD_LENGTH_BE64},
    {"SHA256", "SHA256", 32, 64, FW_MD_SHA256, MD_LENGTH_BE64},
    {"SHA384", "SHA384", 48, 128, FW_MD_SHA384, MD_LENGTH_BE128},
    {"SHA512", "SHA512", 64, 128, FW_MD_SHA512, MD_LENGTH_BE128},
    {"SHA512/256", "SHA512-256", 32, 128, FW_MD_SHA512_256, MD_LENGTH_BE128},
};
constexpr int row_count = sizeof row_specs / sizeof row_specs[0];

md__row rows[row_count];
std::once_flag rows_once;

} // namespace

static void fetch_rows()
{
    if (!OSSL_PROVIDER_load(nullptr, "legacy"))
        MD_DEBUG("md__row_of: the legacy provider is missing, MD4 is not available");
    if (!OSSL_PROVIDER_load(nullptr, "default"))
        MD_DEBUG("md__row_of: the default provider is missing");
    for (int i = 0; i < row_count; ++i) {
        const row_spec &wanted = row_specs[i];
        rows[i] = {wanted.name, wanted.size,         wanted.block,
                   wanted.type, wanted.length_field, EVP_MD_fetch(nullptr, wanted.fetch_name, nullptr)};
    }
}

const md__row *md__row_of(int type)
{
    std::call_once(rows_once, fetch_rows);
    int index = -1;
    if (type == FW_MD_MD4) {
        index = 0;
    } else {
        for (int i = 1; i < row_count && index < 0; ++i)
            if (rows[i].type == type)
                index = i;
    }
    if (index < 0 || rows[index].md == nullptr)
        return nullptr;
    return &rows[index];
}

int md__init(md__ctx *ctx, const md__row *row)
{
    if (ctx->evp == nullptr && (ctx->evp = EVP_MD_CTX_new()) == nullptr)
        return -1;
    ctx->count = 0;
    return EVP_DigestInit_ex2(ctx->evp, row->md, nullptr) == 1 ? 0 : -1;
}

int md__update(md__ctx *ctx, const void *data, size_t len)
{
    ctx->count += len;
    return EVP_DigestUpdate(ctx->evp, data, len) == 1 ? 0 : -1;
}

int md__final(md__ctx *ctx, unsigned char *out)
{
    return EVP_DigestFinal_ex(ctx->evp, out, nullptr) == 1 ? 0 : -1;
}

int md__pad(md__ctx *ctx, const md__row *row)
{
    unsigned field = row->length_field == MD_LENGTH_BE128 ? 16 : 8;
    uint64_t bits = ctx->count * 8;
    unsigned char pad[2 * HV_MD_MAX_BLOCK] = {0x80};
    // 0x80, then zeros until the length field ends a block.
    size_t used = (ctx->count + 1) % row->block;
    size_t zeros = (used <= row->block - field) ? row->block - field - used : 2 * row->block - field - used;
    size_t len = 1 + zeros;
    for (unsigned i = 0; i < 8; ++i) {
        unsigned shift = row->length_field == MD_LENGTH_LE64 ? 8 * i : 8 * (7 - i);
        pad[len + field - 8 + i] = static_cast<unsigned char>(bits >> shift);
    }
    return md__update(ctx, pad, len + field);
}

void md__release(md__ctx *ctx)
{
    // The context sits in a plain record that callers hold, and a
    // zero-filled one holds nothing, so it is freed by hand, here only.
    EVP_MD_CTX_free(ctx->evp);
    ctx->evp = nullptr;
    ctx->count = 0;
}
