// Cipher lists from the tables, checked against what the openssl tool
// lists for the same text at security level 0 and TLS 1.2, and the
// strength rows of ciphers.
#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <string>

#include "auth/ssl/ctx/hvxssl.h"
#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/ssl/ctx/internal/hvxssl_internal.h"
#include "auth/ssl/ssl_test_support.h"
#include "crypto/crypto_registry_test_support.h"
#include "support/captured_lines.h"

namespace {

// What the TLS library would offer from the context, as the tool prints it.
std::string offered(SSL_CTX *ctx)
{
    // A client-state connection lists what a client of this context would send; the stack it
    // returns belongs to the caller and is freed below.
    SslPtr ssl(SSL_new(ctx));
    SSL_set_connect_state(ssl.get());
    STACK_OF(SSL_CIPHER) *ciphers = SSL_get1_supported_ciphers(ssl.get());
    std::string names;
    for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); ++i) {
        if (!names.empty())
            names += ':';
        names += SSL_CIPHER_get_name(sk_SSL_CIPHER_value(ciphers, i));
    }
    sk_SSL_CIPHER_free(ciphers);
    return names;
}

// The tool's list for a cipher text; empty when it matches nothing.
CommandResult tool_list(const std::string &text)
{
    // The text is prefixed with security level 0 and limited to TLS 1.2, so the tool lists under
    // the same terms the comparison assumes; -s keeps only ciphers the library supports.
    CommandResult r = run("openssl ciphers -s -tls1_2 '@SECLEVEL=0:" + text + "' 2>/dev/null");
    // Trailing line ends are stripped so the output compares directly with the colon-joined names
    // from offered.
    while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == '\r'))
        r.out.pop_back();
    return r;
}

// Every row and column of a table, alone and both columns together.
void expect_table_matches_tool(int prefs, int table)
{
    const hvxssl__cipher_row *rows = hvxssl__cipher_table(table);
    for (int row = 0; row < HVXSSL_CRYPT_ROWS; ++row)
        for (int flags :
             {int{HVXSSL_CIPHERS_ADH}, int{HVXSSL_CIPHERS_CERT}, HVXSSL_CIPHERS_ADH | HVXSSL_CIPHERS_CERT}) {
            SCOPED_TRACE(testing::Message() << "table " << table << " row " << row << " flags " << flags);
            ParamsPtr params(hvxSSLparams_New(prefs));
            ASSERT_TRUE(params);
            // Low and high are the same row, so only that row's columns are set.
            int rc = hvxSSLparams_SetCipherSuite_enum(params.get(), row, row, flags);
            // The expected text is the cert column, then the anonymous column after a colon: flags
            // of both with columns "A" and "B" give "A:B", and an empty cert column gives "B"
            // alone.
            std::string text;
            if (flags & HVXSSL_CIPHERS_CERT)
                text = rows[row].cert;
            if (flags & HVXSSL_CIPHERS_ADH)
                text += (text.empty() ? "" : ":") + std::string(rows[row].adh);
            CommandResult tool = tool_list(text);
            // A text the tool refuses, or one that lists nothing, must make the setter fail and
            // record no suite.
            if (text.empty() || tool.status != 0 || tool.out.empty()) {
                EXPECT_EQ(rc, HVXSSL_CIPHER_FAILED);
                EXPECT_EQ(hvxSSLparams_GetCipherSuite(params.get()), nullptr);
                continue;
            }
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(hvxSSLparams_GetCipherSuite(params.get()), text);
            // Both the recorded text and the ciphers the context offers are checked, since a text
            // can be kept while offering something else.
            EXPECT_EQ(offered(params->ctx.get()), tool.out);
        }
}

TEST(SslCiphers, TablesOfferWhatTheToolListsForTheirTexts)
{
    // Prefs B and C together choose table B, while C alone chooses table C.
    expect_table_matches_tool(0, HVXSSL_TABLE_DEFAULT);
    expect_table_matches_tool(HVXSSL_PREF_TABLE_B | HVXSSL_PREF_TABLE_C, HVXSSL_TABLE_B);
    expect_table_matches_tool(HVXSSL_PREF_TABLE_C, HVXSSL_TABLE_C);
}

using SslCiphersFips = RegistryTest;

TEST_F(SslCiphersFips, FipsModeTakesTableAWhateverThePrefs)
{
    // With FIPS mode on, the FIPS table is chosen even when the prefs ask for table B or C.
    ASSERT_EQ(set_fips(1), 0);
    EXPECT_EQ(hvxssl__choose_table(HVXSSL_PREF_TABLE_B), HVXSSL_TABLE_FIPS);
    expect_table_matches_tool(HVXSSL_PREF_TABLE_C, HVXSSL_TABLE_FIPS);
}

TEST(SslCiphers, RowsJoinFromHighToLowKeepingEmptyColumns)
{
    ParamsPtr params(hvxSSLparams_New(0));
    ASSERT_TRUE(params);
    // Rows 0 to 4 join from row 4 down; an empty column stays as an empty element, so row 3's
    // empty cert column gives the "::" after the strong text.
    ASSERT_EQ(hvxSSLparams_SetCipherSuite_enum(params.get(), 0, 4, HVXSSL_CIPHERS_CERT), 0);
    std::string strong = hvxssl__cipher_table(HVXSSL_TABLE_DEFAULT)[4].cert;
    EXPECT_EQ(hvxSSLparams_GetCipherSuite(params.get()),
              strong + "::DES-CBC-SHA:DES-CBC-MD5:EXP-DES-CBC-SHA:NULL-SHA:NULL-MD5");
    EXPECT_EQ(params->cipher_flags, HVXSSL_CIPHERS_CERT);
    // The DES and export names add nothing that is offered: the offer equals the tool's list for
    // the strong text and the two NULL ciphers.
    EXPECT_EQ(offered(params->ctx.get()), tool_list(strong + ":NULL-SHA:NULL-MD5").out);

    // Row names work as bounds in either case; the empty anonymous columns of rows 3 and 0 leave
    // "::" and a trailing colon.
    ASSERT_EQ(hvxSSLparams_SetCipherSuite(params.get(), "auth", "STRONG", HVXSSL_CIPHERS_ADH), 0);
    EXPECT_EQ(
        hvxSSLparams_GetCipherSuite(params.get()),
        std::string("ADH-AES128-SHA:ADH-AES256-SHA:ADH-DES-CBC3-SHA:ECDHE-ECDSA-AES256-SHA::ADH-DES-CBC-SHA:"
                    "EXP-ADH-DES-CBC-SHA:"));
}

// A refused list must leave the context offering what it offered: the TLS
// library empties a context's ciphers when it refuses a list.
TEST(SslCiphers, ARefusedListLeavesTheFormerOne)
{
    ParamsPtr params(hvxSSLparams_New(0));
    ASSERT_TRUE(params);
    // Row 0's cert column gives the baseline list that every refused case below must leave in
    // place.
    ASSERT_EQ(hvxSSLparams_SetCipherSuite_enum(params.get(), 0, 0, HVXSSL_CIPHERS_CERT), 0);
    std::string before = offered(params->ctx.get());
    ASSERT_EQ(before, "NULL-SHA:NULL-MD5");
    struct Case {
        int low, high, flags, rc;
    } cases[] = {
        {1, 1, HVXSSL_CIPHERS_CERT | HVXSSL_CIPHERS_ADH, HVXSSL_CIPHER_FAILED}, // names the library lacks
        {2, 2, HVXSSL_CIPHERS_CERT, HVXSSL_CIPHER_FAILED},
        {3, 3, HVXSSL_CIPHERS_CERT | HVXSSL_CIPHERS_ADH, HVXSSL_CIPHER_FAILED}, // empty
        {0, 0, HVXSSL_CIPHERS_ADH, HVXSSL_CIPHER_FAILED},
        {4, 0, HVXSSL_CIPHERS_CERT, HVXSSL_CIPHER_FAILED}, // low above high
        {-1, 4, HVXSSL_CIPHERS_CERT, HVXSSL_NO_INPUT},
        {0, 5, HVXSSL_CIPHERS_CERT, HVXSSL_NO_INPUT},
    };
    CapturedLines lines;
    for (const Case &c : cases) {
        // Each failure, whichever code it returns, must leave both the recorded text and the
        // offered ciphers as they were.
        EXPECT_EQ(hvxSSLparams_SetCipherSuite_enum(params.get(), c.low, c.high, c.flags), c.rc)
            << c.low << ".." << c.high;
        EXPECT_STREQ(hvxSSLparams_GetCipherSuite(params.get()), "NULL-SHA:NULL-MD5");
        EXPECT_EQ(offered(params->ctx.get()), before);
    }
    // At least one refusal is logged under the setter's name.
    EXPECT_TRUE(lines.has("hvxSSLparams_SetCipherSuite_enum: failed to set cipher list"));
    // "128" names no row, so the named setter reports no input, like a row out of range.
    EXPECT_EQ(hvxSSLparams_SetCipherSuite(params.get(), "128", "strong", HVXSSL_CIPHERS_CERT),
              HVXSSL_NO_INPUT);
    // Null params are told apart from bad input by their own code.
    EXPECT_EQ(hvxSSLparams_SetCipherSuite_enum(nullptr, 0, 4, HVXSSL_CIPHERS_CERT), HVXSSL_NO_PARAMS);
}

TEST(SslCiphers, TableBHasNoAnonymousList)
{
    ParamsPtr params(hvxSSLparams_New(HVXSSL_PREF_TABLE_B));
    ASSERT_TRUE(params);
    // On fresh params the failure leaves the suite unset, so it reads back as null.
    EXPECT_EQ(hvxSSLparams_SetCipherSuite_enum(params.get(), 4, 4, HVXSSL_CIPHERS_ADH), HVXSSL_CIPHER_FAILED);
    EXPECT_EQ(hvxSSLparams_GetCipherSuite(params.get()), nullptr);
}

TEST(SslCiphers, RowNames)
{
    struct Case {
        const char *text;
        int row;
        const char *name;
    } cases[] = {
        {"auth", 0, "auth"},      {"AUTH", 0, "auth"},    {"0", 0, "auth"},   {"40", 1, "40"},
        {"1", 1, "40"},           {"56", 2, "56"},        {"64", 3, "64"},    {"4", 4, "strong"},
        {"Strong", 4, "strong"},  {"128", -1, nullptr},   {"5", -1, nullptr}, {"", -1, nullptr},
        {"strong ", -1, nullptr}, {nullptr, -1, nullptr},
    };
    // Matching ignores case and takes the digits 0 to 4 as rows; a trailing space, an unknown
    // name, an empty text or null all give -1 and a null name.
    for (const Case &c : cases) {
        EXPECT_EQ(hvxSSL_char2CryptType(c.text), c.row) << (c.text ? c.text : "null");
        EXPECT_STREQ(hvxSSL_char2CryptChar(c.text), c.name);
    }
}

TEST(SslCiphers, StrengthOfACipherId)
{
    struct Case {
        uint32_t id;
        int row;
    } cases[] = {
        {0x03000001, 0},  {0x03000002, 0},  {0x03000003, 1},  {0x03000005, 4},  {0x03000009, 2},
        {0x0300000A, 4},  {0x0300001C, 0},  {0x0300001D, 4},  {0x0300001E, -1}, {0x03000000, -1},
        {0x0300002F, -1}, {0x0300C02F, -1}, {0x02000000, 0},  {0x02010080, 4},  {0x02060040, 2},
        {0x02080080, 3},  {0x02FF0800, 2},  {0x02060080, -1}, {0x0000000A, -1}, {0x0200000A, -1},
    };
    // Ids the classifier does not place give -1 rather than a row.
    for (const Case &c : cases)
        EXPECT_EQ(SSLcipher_2hvxSSL_crypt_type(c.id), c.row) << std::hex << c.id;
}

} // namespace
