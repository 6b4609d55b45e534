// Cipher strength rows: their names, and the row of a negotiated cipher.
#include <strings.h>

#include "auth/ssl/ctx/hvxssl.h"

namespace {

// Names by row number, in the cipher tables' row order. hvxSSL_char2CryptType returns the index of
// a match, so reordering this array changes which row a name selects.
const char *const row_names[HVXSSL_CRYPT_ROWS] = {"auth", "40", "56", "64", "strong"};

// One negotiated cipher id and its strength row.
struct StrengthPair {
    uint32_t cipher_id;
    int row;
};

// The ids are compared whole: tls(0x000A) gives 0x0300000A.
constexpr uint32_t tls(uint32_t suite)
{
    return 0x03000000u | suite;
}
// ssl2(0x010080) gives 0x02010080.
constexpr uint32_t ssl2(uint32_t kind)
{
    return 0x02000000u | kind;
}

// Only the suites of the first TLS and SSL 2.0 lists have a row; the AES,
// GCM and elliptic-curve suites have none.
constexpr StrengthPair pairs[] = {
    {tls(0x0001), HVXSSL_CRYPT_AUTH},      {tls(0x0002), HVXSSL_CRYPT_AUTH},
    {tls(0x0003), HVXSSL_CRYPT_40},        {tls(0x0004), HVXSSL_CRYPT_STRONG},
    {tls(0x0005), HVXSSL_CRYPT_STRONG},    {tls(0x0006), HVXSSL_CRYPT_40},
    {tls(0x0007), HVXSSL_CRYPT_STRONG},    {tls(0x0008), HVXSSL_CRYPT_40},
    {tls(0x0009), HVXSSL_CRYPT_56},        {tls(0x000A), HVXSSL_CRYPT_STRONG},
    {tls(0x000B), HVXSSL_CRYPT_40},        {tls(0x000C), HVXSSL_CRYPT_56},
    {tls(0x000D), HVXSSL_CRYPT_STRONG},    {tls(0x000E), HVXSSL_CRYPT_40},
    {tls(0x000F), HVXSSL_CRYPT_56},        {tls(0x0010), HVXSSL_CRYPT_STRONG},
    {tls(0x0011), HVXSSL_CRYPT_40},        {tls(0x0012), HVXSSL_CRYPT_56},
    {tls(0x0013), HVXSSL_CRYPT_STRONG},    {tls(0x0014), HVXSSL_CRYPT_40},
    {tls(0x0015), HVXSSL_CRYPT_56},        {tls(0x0016), HVXSSL_CRYPT_STRONG},
    {tls(0x0017), HVXSSL_CRYPT_40},        {tls(0x0018), HVXSSL_CRYPT_STRONG},
    {tls(0x0019), HVXSSL_CRYPT_40},        {tls(0x001A), HVXSSL_CRYPT_56},
    {tls(0x001B), HVXSSL_CRYPT_STRONG},    {tls(0x001C), HVXSSL_CRYPT_AUTH},
    {tls(0x001D), HVXSSL_CRYPT_STRONG},    {ssl2(0x000000), HVXSSL_CRYPT_AUTH},
    {ssl2(0x010080), HVXSSL_CRYPT_STRONG}, {ssl2(0x020080), HVXSSL_CRYPT_40},
    {ssl2(0x030080), HVXSSL_CRYPT_STRONG}, {ssl2(0x040080), HVXSSL_CRYPT_40},
    {ssl2(0x050080), HVXSSL_CRYPT_STRONG}, {ssl2(0x060040), HVXSSL_CRYPT_56},
    {ssl2(0x060140), HVXSSL_CRYPT_56},     {ssl2(0x0700C0), HVXSSL_CRYPT_STRONG},
    {ssl2(0x0701C0), HVXSSL_CRYPT_STRONG}, {ssl2(0x080080), HVXSSL_CRYPT_64},
    {ssl2(0xFF0800), HVXSSL_CRYPT_56},
};
// Keeps the table's size fixed, so an entry lost or added while editing stops the build.
static_assert(sizeof pairs / sizeof pairs[0] == 41);

} // namespace

// A linear search. For example, tls(0x0009) finds 0x03000009 and returns the 56 row. Any id not
// listed, such as an AES suite, gives -1, which callers must treat as no row.
int SSLcipher_2hvxSSL_crypt_type(uint32_t cipher_id)
{
    for (const StrengthPair &p : pairs)
        if (p.cipher_id == cipher_id)
            return p.row;
    return -1;
}

// Returns a row number from 0 to 4, or -1. For example, "3" gives 3. "40" fails the one-character
// test and is then found by name at row 1. The name match ignores case, so "STRONG" gives 4. Null,
// "", "5" and unknown words all give -1.
int hvxSSL_char2CryptType(const char *text)
{
    if (!text)
        return -1;
    // A single decimal digit 0..4 is the row's number; "40", "56" and "64"
    // are names, not numbers.
    if (text[0] >= '0' && text[0] <= '4' && text[1] == '\0')
        return text[0] - '0';
    // Name match over all rows, reached after the single-digit check fails.
    for (int row = 0; row < HVXSSL_CRYPT_ROWS; ++row)
        if (strcasecmp(text, row_names[row]) == 0)
            return row;
    return -1;
}

// Normalizes a row given as a digit or a name to the row's own name. Both "1" and "40" return the
// table's "40", which is static storage.
const char *hvxSSL_char2CryptChar(const char *text)
{
    int row = hvxSSL_char2CryptType(text);
    return row < 0 ? nullptr : row_names[row];
}
