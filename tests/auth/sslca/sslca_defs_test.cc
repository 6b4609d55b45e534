// The definitions of the sslca schemes: their TLS parameters, the
// references runs take, and the records made from SIC certificate files.
#include "auth/sslca/sslca_def.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "auth/ssl/keys/hvxssl_keys.h"
#include "auth/sslca/internal/sslca_internal.h"
#include "auth/sslca/sslca_session.h"
#include "auth/sslca/sslca_test_support.h"
#include "sic/methods/sic_method_table.h"
#include "sic/sic_lines_test_support.h"
#include "trust/holder/fwKeyHolder.h"
#include "trust/holder/fwSWKeyHolder.h"
#include "trust/pk_object_test_support.h"
#include "trust/validate/ValidateParams.h"

namespace {

// Builds definitions for a sample of schemes and checks that each scheme's preferences and auth
// flags from the scheme table reach its TLS params, with the holder, directory and timeout passed
// in.
TEST(SslcaInit, EachSchemeGetsItsPreferencesFlagsAndCiphers)
{
    HolderPtr holder(fwKeyHolder_New());
    const struct {
        int scheme;
        int prefs, auth_flags;
    } cases[] = {{0, 0x11, 0x0A}, {1, 0x12, 0x0A},  {4, 0x31, 0x0A}, {5, 0x12, 0x04},
                 {7, 0x12, 0x1A}, {10, 0x31, 0x04}, {12, 0x31, 0x1A}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scheme);
        // The 600 given here comes back as the TLS context's session timeout below.
        DefsPtr defs(sslcaInit_Ex(c.scheme, holder.get(), "/var/lib/gw", 600, 1));
        ASSERT_NE(defs, nullptr);
        _hvxSSLparams *params = defs->params.get();
        EXPECT_EQ(defs->scheme, c.scheme);
        EXPECT_EQ(params->prefs, c.prefs);
        EXPECT_EQ(hvxSSLparams_GetAuthFlags(params), c.auth_flags);
        EXPECT_EQ(params->cipher_flags, HVXSSL_CIPHERS_CERT);
        EXPECT_EQ(hvxSSLparams_GetKeyHolder(params), holder.get());
        // The params point back to their definitions through an app-data slot, so code holding
        // only the params can reach the record.
        EXPECT_EQ(hvxSSLparams_GetAppData(params, SSLCA_PARAMS_DEFS_SLOT), defs.get());
        EXPECT_EQ(SSL_CTX_get_timeout(params->ctx.get()), 600);
        EXPECT_EQ(params->session_cb, sslca_read_session_byId);
        EXPECT_STREQ(defs->dir, "/var/lib/gw");
        EXPECT_EQ(defs->references, 1);
        // The record and its params each end with one reference, the one DefsPtr drops.
        EXPECT_EQ(params->references, 1) << "the creator's reference is dropped";
        // Certificates dated a day ahead pass; CRL dates are not checked.
        const ValidateParams *values = hvxSSLparams_GetValParams(params);
        EXPECT_EQ(values->Cert_start_grace(), 86400);
        EXPECT_EQ(values->Check_this_upd(), 0);
        EXPECT_EQ(values->Check_next_upd(), 0);
    }
}

// Every scheme's preferences and auth flags, as the table held them in
// hexadecimal before it named its bits; none outside the table.
TEST(SslcaInit, SchemeTableKeepsEachSchemesBits)
{
    // The table in order of scheme number, so that the index is the scheme.
    const struct {
        int prefs, auth_flags;
    } schemes[] = {
        {0x11, 0x0A}, {0x12, 0x0A}, {0x32, 0x0A}, {0x11, 0x0A}, {0x31, 0x0A}, {0x12, 0x04}, {0x32, 0x04},
        {0x12, 0x1A}, {0x32, 0x1A}, {0x11, 0x04}, {0x31, 0x04}, {0x11, 0x1A}, {0x31, 0x1A},
    };
    // The table must have exactly SSLCA_SCHEME_MAX + 1 rows; with 13 rows the highest scheme is
    // 12, and a scheme added to the code without a row here fails this assertion.
    ASSERT_EQ(std::size(schemes), size_t(SSLCA_SCHEME_MAX + 1));
    for (int scheme = 0; scheme <= SSLCA_SCHEME_MAX; scheme++) {
        EXPECT_EQ(sslca_scheme_prefs(scheme), schemes[scheme].prefs) << scheme;
        EXPECT_EQ(sslca_scheme_auth_flags(scheme), schemes[scheme].auth_flags) << scheme;
    }
    // One below and one above the range both give -1 from both lookups.
    for (const int outside : {-1, SSLCA_SCHEME_MAX + 1}) {
        EXPECT_EQ(sslca_scheme_prefs(outside), -1) << outside;
        EXPECT_EQ(sslca_scheme_auth_flags(outside), -1) << outside;
    }
}

// The schemes of a client without certificate are 7, 8, 11 and 12 (the
// asymmetric methods' clients), and only those are lenient about the CRLs.
// The method table's asymmetric rows name such a scheme for their client
// and another for their server; its symmetric rows never name one.
TEST(SslcaInit, ClientWithoutCertificateIsOneColumnOfTheSchemes)
{
    // Goes one past each end of the range so that sslca_client_asym is also checked to return 0
    // outside it.
    for (int scheme = -1; scheme <= SSLCA_SCHEME_MAX + 1; scheme++) {
        const bool without = scheme == 7 || scheme == 8 || scheme == 11 || scheme == 12;
        EXPECT_EQ(sslca_client_asym(scheme), without ? 1 : 0) << scheme;
        // The flag check stays inside the range because the flag lookup returns -1 outside it, and
        // -1 has every bit set.
        if (scheme >= 0 && scheme <= SSLCA_SCHEME_MAX) {
            EXPECT_EQ((sslca_scheme_auth_flags(scheme) & HVXSSL_AUTH_CRL_LENIENT) != 0, without) << scheme;
        }
    }
    // Counts the asymmetric sslca rows so that a row added or dropped from the method table shows
    // up.
    int asymmetric = 0;
    for (const SicMethodRow &row : sic_method_rows()) {
        SCOPED_TRACE(row.name);
        if (row.family == SicMethodFamily::asym_sslca) {
            asymmetric++;
            EXPECT_EQ(sslca_client_asym(row.scheme), 1);
            EXPECT_EQ(sslca_client_asym(row.server_scheme), 0);
        } else if (row.family == SicMethodFamily::sslca) {
            EXPECT_EQ(sslca_client_asym(row.scheme), 0);
        }
    }
    EXPECT_EQ(asymmetric, 4);
}

// Each case must return null and log its own line: scheme 13 is one past the table, -1 is below
// it, and scheme 1 without a holder has no keys.
TEST(SslcaInit, RefusesWhatNoSchemeCanRun)
{
    HolderPtr holder(fwKeyHolder_New());
    const struct {
        int scheme;
        bool with_holder;
        const char *line;
    } cases[] = {
        {13, true, "sslcaInit_Ex: wrong scheme"},
        {-1, true, "sslcaInit_Ex: wrong scheme"},
        {1, false, "sslcaInit_Ex: no keyholder"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scheme);
        Lines lines;
        // Directory and timeout are left empty; the refusal comes from scheme or holder alone.
        EXPECT_EQ(sslcaInit_Ex(c.scheme, c.with_holder ? holder.get() : nullptr, nullptr, 0, 1), nullptr);
        EXPECT_TRUE(lines.has(c.line));
    }
}

// A zero timeout becomes 18000 seconds, that is 5 × 3600, and a null directory stays null.
TEST(SslcaInit, ZeroTimeOutKeepsSessionsFiveHours)
{
    HolderPtr holder(fwKeyHolder_New());
    DefsPtr defs(sslcaInit(1, holder.get(), nullptr, 0));
    ASSERT_NE(defs, nullptr);
    EXPECT_EQ(SSL_CTX_get_timeout(defs->params->ctx.get()), 18000);
    EXPECT_EQ(defs->session_cache, 1);
    EXPECT_EQ(defs->dir, nullptr);
}

// Each run takes a reference on the record and on its params through the
// save-opaque callback, for the family's names only, and drops it again.
TEST(SslcaDefs, RunsTakeAndDropReferencesOnRecordAndParams)
{
    // Each expected count below is cumulative: the record starts with 1, "sslca" makes it 2,
    // "asym_sslca_rc4_comp" 3, "sslca_clear" 4, and the remaining names leave it at 4.
    HolderPtr holder(fwKeyHolder_New());
    SSLcaDef *defs = sslcaInit(1, holder.get(), "/tmp", 0);
    ASSERT_NE(defs, nullptr);
    _hvxSSLparams *params = defs->params.get();
    const struct {
        const char *name;
        int references;
    } cases[] = {{"sslca", 2}, {"asym_sslca_rc4_comp", 3}, {"sslca_clear", 4}, {"local", 4}, {"sslca_x", 4},
                 {nullptr, 4}};
    // "sslca_x" keeps the count, so a name that merely starts with "sslca" is not enough.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        check_if_sslca_auth_and_save_opaque(c.name, defs);
        EXPECT_EQ(defs->references, c.references);
        EXPECT_EQ(params->references, c.references);
    }
    // A null record takes no reference and must not crash.
    check_if_sslca_auth_and_save_opaque("sslca", nullptr);
    // Frees 4 down to 1, checking that record and params drop in step.
    for (int left = 3; left >= 1; --left) {
        sic_sslca_Free(defs);
        EXPECT_EQ(defs->references, left);
        EXPECT_EQ(params->references, left);
    }
    // The fourth free drops the last reference and releases both record and params.
    sic_sslca_Free(defs); // the last one frees both (the sanitizer build checks)
    EXPECT_EQ(sic_sslca_defs_save(nullptr), nullptr);
}

// Init with no holder and no directory is enough to test the path field alone.
TEST(SslcaDefs, MustUseCrlPathIsBoundedAndCleared)
{
    DefsPtr defs(sslca_defs_Init(1, nullptr, nullptr));
    ASSERT_NE(defs, nullptr);
    set_must_use_crl_path(defs.get(), "/var/crl/ica.crl");
    EXPECT_STREQ(defs->must_use_crl_path, "/var/crl/ica.crl");
    // A 2000-character path is cut to SSLCA_CRL_PATH_MAX characters rather than refused.
    const std::string longer(2000, 'p');
    set_must_use_crl_path(defs.get(), longer.c_str());
    EXPECT_EQ(std::string(defs->must_use_crl_path), longer.substr(0, SSLCA_CRL_PATH_MAX));
    set_must_use_crl_path(defs.get(), "");
    EXPECT_STREQ(defs->must_use_crl_path, "");
    // A set path is cleared by null just as by an empty string.
    set_must_use_crl_path(defs.get(), "/a");
    set_must_use_crl_path(defs.get(), nullptr);
    EXPECT_STREQ(defs->must_use_crl_path, "");
    EXPECT_EQ(SSLcaDef_GetKeyHolder(defs.get()), nullptr);
}

// Records over the SIC certificate file: opened with the password of the
// SIC name and suffix, or given; an asymmetric client may have none.
TEST(SslcaInitFromFile, OpensTheFileOnlyWithItsPassword)
{
    // Cases share one PKCS#12 file; each lambda makes its own definitions so that the lines it
    // logs can be caught per case.
    const SicFiles &files = SicFiles::get();
    const unsigned char *p12 = files.p12.data();
    const int len = static_cast<int>(files.p12.size());
    // The password the file was made with for the SIC name, used by the password cases and to
    // check that no log line ever contains it.
    const std::string password = SicFiles::password_for(files.sic_name);
    const struct {
        const char *what;
        std::function<SSLcaDef *()> make;
        bool keys;        // a record over the file's key
        const char *line; // logged when it fails, or for an empty holder
    } cases[] = {
        {"name", [&] { return sslcaInitC(files.sic_name.c_str(), 1, p12, len, nullptr, 0); }, true, nullptr},
        {"name in another text form",
         [&] { return sslcaInitC("cn=gw-one.example.test", 1, p12, len, nullptr, 0); }, true, nullptr},
        {"name and a suffix the file was not made with",
         [&] { return sslcaInitCP("b", files.sic_name.c_str(), 1, p12, len, nullptr, 0); }, false,
         "sslcaInitCP_Ex: failed to create keyholder. "},
        {"no name", [&] { return sslcaInitC(nullptr, 1, p12, len, nullptr, 0); }, false,
         "sslcaInitCP_Ex:no sicname"},
        {"asym client without file", [&] { return sslcaInitC(nullptr, 7, nullptr, 0, nullptr, 0); }, false,
         "sslcaInitCP_Ex: using asym client without ca cert"},
        {"asym server without file",
         [&] { return sslcaInitC(files.sic_name.c_str(), 5, nullptr, 0, nullptr, 0); }, false,
         "sslcaInitCP_Ex: failed to create keyholder. "},
        {"password", [&] { return sslcaInitCPwd(password.c_str(), 1, p12, len, nullptr, 0); }, true, nullptr},
        {"wrong password", [&] { return sslcaInitCPwd("0BADF00D", 1, p12, len, nullptr, 0); }, false,
         "sslcaInitCPwd: failed to create keyholder"},
        {"empty password", [&] { return sslcaInitCPwd("", 1, p12, len, nullptr, 0); }, false,
         "sslcaInitCPwd: no password received"},
        {"asym client without file, by password",
         [&] { return sslcaInitCPwd(nullptr, 11, nullptr, 0, nullptr, 0); }, false,
         "sslcaInitCPwd: using asym client without ca cert"},
    };
    // For each case, the logged line is checked before the result so that a failing case still
    // shows whether its line was written.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Lines lines;
        DefsPtr defs(c.make());
        if (c.line) {
            EXPECT_TRUE(lines.has(c.line));
        }
        EXPECT_FALSE(lines.has(password)) << "a password reached a line";
        // Asymmetric clients get a record with an empty holder even without a file; "asym server"
        // does not match this text, so that case must return null.
        const bool asym = strstr(c.what, "asym client") != nullptr;
        ASSERT_EQ(defs != nullptr, c.keys || asym);
        if (!defs)
            continue;
        fwKeyHolder *holder = SSLcaDef_GetKeyHolder(defs.get());
        ASSERT_NE(holder, nullptr);
        // Keys and root CAs appear together, both from the opened file, or neither.
        EXPECT_EQ(holder->HasKeys() != 0, c.keys);
        EXPECT_EQ(holder->HasRootCAs() != 0, c.keys) << "the file's CA is a root CA";
        // Definitions made from a password have session caching off, those made from a SIC name
        // have it on; the case names with "password" mark the former.
        EXPECT_EQ(defs->session_cache, strstr(c.what, "password") ? 0 : 1);
    }
}

} // namespace
