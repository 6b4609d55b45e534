// The cipher tables, kept as the system wrote them, and the cipher list a
// params object builds from them. Names the TLS library does not know (the
// DES, 3DES and export suites) are dropped by it when the list is set, so
// a row made of them alone is refused.
#include <openssl/ssl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "auth/ssl/ctx/hvxssl.h"
#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/ssl/ctx/internal/hvxssl_internal.h"
#include "auth/ssl/ctx/internal/ssl_owner.h"
#include "crypto/fips/fips.h"

namespace {

// Rows in order: "auth", "40", "56", "64", "strong".
constexpr hvxssl__cipher_row table_fips[HVXSSL_CRYPT_ROWS] = {
    {"NULL-SHA", ""},
    {"EXP-DES-CBC-SHA", "EXP-ADH-DES-CBC-SHA"},
    {"DES-CBC-SHA", "ADH-DES-CBC-SHA"},
    {"", ""},
    {"AES128-SHA:AES256-SHA:DES-CBC3-SHA", "ADH-AES128-SHA:ADH-AES256-SHA:ADH-DES-CBC3-SHA"},
};

constexpr hvxssl__cipher_row table_b[HVXSSL_CRYPT_ROWS] = {
    {"", ""}, {"", ""}, {"", ""}, {"", ""}, {"AES128-SHA:AES256-SHA:DES-CBC3-SHA", ""},
};

constexpr hvxssl__cipher_row table_c[HVXSSL_CRYPT_ROWS] = {
    {"NULL-MD5", ""},
    {"", ""},
    {"DES-CBC-MD5", "ADH-DES-CBC-SHA"},
    {"", ""},
    {"AES128-SHA:AES256-SHA", "ADH-AES128-SHA:ADH-AES256-SHA"},
};

constexpr hvxssl__cipher_row table_default[HVXSSL_CRYPT_ROWS] = {
    {"NULL-SHA:NULL-MD5", ""},
    {"EXP-DES-CBC-SHA", "EXP-ADH-DES-CBC-SHA"},
    {"DES-CBC-SHA:DES-CBC-MD5", "ADH-DES-CBC-SHA"},
    {"", ""},
    {"ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-SHA384:"
     "ECDHE-ECDSA-AES256-SHA384:ECDHE-RSA-AES256-SHA:ECDHE-ECDSA-AES256-SHA:ECDHE-RSA-AES128-GCM-SHA256:"
     "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-SHA256:ECDHE-ECDSA-AES128-SHA256:ECDHE-RSA-AES128-SHA:"
     "ECDHE-ECDSA-AES128-SHA:AES256-GCM-SHA384:AES256-SHA256:AES256-SHA:AES128-GCM-SHA256:AES128-SHA256:"
     "AES128-SHA:ECDHE-RSA-DES-CBC3-SHA:ECDHE-ECDSA-DES-CBC3-SHA:DES-CBC3-SHA",
     "ADH-AES128-SHA:ADH-AES256-SHA:ADH-DES-CBC3-SHA:ECDHE-ECDSA-AES256-SHA"},
};

// Whether the TLS library takes the list, tried on a scratch context of
// the same kind: a refused list would otherwise already have replaced the
// real context's ciphers. A scratch context costs as much as the real one,
// and the answer for a text stays the same as long as the layer's library
// context, which lives as long as the process: a list taken once is not
// tried again. A refused one is tried each time: refusals are rare.
bool list_accepted(const char *list)
{
    static std::mutex lock;
    // Never freed: a thread still making params at exit finds it there.
    static auto *taken = new std::set<std::string, std::less<>>;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (taken->contains(std::string_view(list)))
            return true;
    }
    OsslPtr<SSL_CTX> scratch(SSL_CTX_new_ex(hvxssl__libctx(), hvxssl__propq(), TLS_method()));
    if (!scratch || SSL_CTX_set_cipher_list(scratch.get(), list) != 1)
        return false;
    std::lock_guard<std::mutex> hold(lock);
    taken->emplace(list);
    return true;
}

} // namespace

const hvxssl__cipher_row *hvxssl__cipher_table(int table)
{
    switch (table) {
    case HVXSSL_TABLE_FIPS:
        return table_fips;
    case HVXSSL_TABLE_B:
        return table_b;
    case HVXSSL_TABLE_C:
        return table_c;
    default:
        return table_default;
    }
}

int hvxssl__choose_table(int prefs)
{
    if (IsFIPS140())
        return HVXSSL_TABLE_FIPS;
    if (prefs & HVXSSL_PREF_TABLE_B)
        return HVXSSL_TABLE_B;
    if (prefs & HVXSSL_PREF_TABLE_C)
        return HVXSSL_TABLE_C;
    return HVXSSL_TABLE_DEFAULT;
}

int hvxSSLparams_SetCipherSuite_enum(_hvxSSLparams *params, int low, int high, int flags)
{
    if (!params || !params->ctx) {
        SSL_DEBUG("hvxSSLparams_SetCipherSuite_enum: no params or context");
        return HVXSSL_NO_PARAMS;
    }
    params->cipher_flags = flags;
    if (low < 0 || high < 0 || low >= HVXSSL_CRYPT_ROWS || high >= HVXSSL_CRYPT_ROWS) {
        SSL_DEBUG("hvxSSLparams_SetCipherSuite_enum: bad rows %d..%d", low, high);
        return HVXSSL_NO_INPUT;
    }
    const hvxssl__cipher_row *table = hvxssl__cipher_table(hvxssl__choose_table(params->prefs));
    std::string list;
    // An empty column still adds its ":" once the text has begun, so the
    // text keeps the shape of the table.
    auto append = [&list](const char *part) {
        if (!list.empty())
            list += ':';
        list += part;
    };
    for (int row = high; row >= low; --row) {
        if (flags & HVXSSL_CIPHERS_CERT)
            append(table[row].cert);
        if (flags & HVXSSL_CIPHERS_ADH)
            append(table[row].adh);
    }
    if (list.find_first_not_of(':') == std::string::npos) {
        SSL_DEBUG("hvxSSLparams_SetCipherSuite_enum: empty cipher list");
        return HVXSSL_CIPHER_FAILED;
    }
    if (!list_accepted(list.c_str())) {
        SSL_DEBUG("hvxSSLparams_SetCipherSuite_enum: failed to set cipher list");
        return HVXSSL_CIPHER_FAILED;
    }
    char *text = strdup(list.c_str());
    if (!text) {
        SSL_DEBUG("hvxSSLparams_SetCipherSuite_enum: calloc failed");
        return HVXSSL_INTERNAL;
    }
    if (SSL_CTX_set_cipher_list(params->ctx.get(), text) != 1) {
        SSL_DEBUG("hvxSSLparams_SetCipherSuite_enum: failed to set cipher list");
        free(text);
        return HVXSSL_CIPHER_FAILED;
    }
    free(params->cipher_list);
    params->cipher_list = text;
    return HVXSSL_OK;
}

int hvxSSLparams_SetCipherSuite(_hvxSSLparams *params, const char *low, const char *high, int flags)
{
    return hvxSSLparams_SetCipherSuite_enum(params, hvxSSL_char2CryptType(low), hvxSSL_char2CryptType(high),
                                            flags);
}
