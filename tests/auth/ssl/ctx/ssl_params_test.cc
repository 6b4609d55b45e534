// The params object: the context policy, verify modes, references and the
// texts of the result codes.
#include "auth/ssl/ctx/hvxssl_params.h"

#include <gtest/gtest.h>

#include <openssl/err.h>

#include "auth/ssl/ctx/hvxssl.h"
#include "auth/ssl/ctx/internal/hvxssl_internal.h"
#include "auth/ssl/ssl_test_support.h"
#include "support/captured_lines.h"

namespace {

// The policy every new params object puts on its context, traced per row. Without the no-SSLv3
// constructor the floor is TLS 1.1, and only HVXSSL_PREF_TLS1 lowers it to TLS 1.0. The no-SSLv3
// constructor always gives TLS 1.0. HVXSSL_PREF_SSL3 and HVXSSL_PREF_COMPRESSION change neither
// the floor nor the options, so compression stays off. Only HVXSSL_PREF_NO_CACHE turns the session
// cache off.
TEST(SslParams, EveryContextCarriesTheLayersPolicy)
{
    struct Case {
        bool no_sslv3;
        int prefs;
        int min_version;
        long cache_mode;
    } cases[] = {
        {false, 0, TLS1_1_VERSION, SSL_SESS_CACHE_SERVER},
        {false, HVXSSL_PREF_TLS1, TLS1_VERSION, SSL_SESS_CACHE_SERVER},
        {false, HVXSSL_PREF_SSL3 | HVXSSL_PREF_COMPRESSION, TLS1_1_VERSION, SSL_SESS_CACHE_SERVER},
        {false, HVXSSL_PREF_NO_CACHE, TLS1_1_VERSION, SSL_SESS_CACHE_OFF},
        {true, 0, TLS1_VERSION, SSL_SESS_CACHE_SERVER},
        {true, HVXSSL_PREF_NO_CACHE | HVXSSL_PREF_SSL3, TLS1_VERSION, SSL_SESS_CACHE_OFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "no_sslv3 " << c.no_sslv3 << " prefs " << c.prefs);
        ParamsPtr params(c.no_sslv3 ? hvxSSLparams_New_no_sslv3(c.prefs) : hvxSSLparams_New(c.prefs));
        ASSERT_TRUE(params);
        SSL_CTX *ctx = params->ctx.get();
        EXPECT_EQ(params->prefs, c.prefs);
        // A fresh object starts with auth flags 1 and a single reference, which the caller owns.
        EXPECT_EQ(params->auth_flags, 1);
        EXPECT_EQ(params->references, 1);
        EXPECT_EQ(SSL_CTX_get_security_level(ctx), 0);
        EXPECT_EQ(SSL_CTX_get_min_proto_version(ctx), c.min_version);
        EXPECT_EQ(SSL_CTX_get_max_proto_version(ctx), TLS1_2_VERSION);
        // These are checked as a subset of the options, so other options the constructor sets do
        // not fail the row.
        uint64_t want = SSL_OP_NO_TICKET | SSL_OP_NO_COMPRESSION | SSL_OP_IGNORE_UNEXPECTED_EOF;
        EXPECT_EQ(SSL_CTX_get_options(ctx) & want, want);
        EXPECT_EQ(SSL_CTX_get_read_ahead(ctx), 0);
        EXPECT_NE(SSL_CTX_get_mode(ctx) & SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER, 0u);
        EXPECT_EQ(SSL_CTX_get_session_cache_mode(ctx), c.cache_mode);
        // The session timeout is 1200 seconds, whatever the prefs are.
        EXPECT_EQ(SSL_CTX_get_timeout(ctx), 1200);
        // Ex-data slot 0 of the context leads back to the params object. The app-data checks below
        // rely on this same slot.
        EXPECT_EQ(SSL_CTX_get_ex_data(ctx, 0), params.get());
    }
}

// Two ends of the layer agree on the anonymous-DH suite at level 0, stay
// at TLS 1.2 and send no ticket.
TEST(SslParams, TwoEndsNegotiateTheAnonymousSuiteAtTls12)
{
    ParamsPtr client(hvxSSLparams_New(0)), server(hvxSSLparams_New(0));
    ASSERT_EQ(hvxSSLparams_SetCipherSuite(client.get(), "strong", "strong", HVXSSL_CIPHERS_ADH), 0);
    ASSERT_EQ(hvxSSLparams_SetCipherSuite(server.get(), "strong", "strong", HVXSSL_CIPHERS_ADH), 0);
    SSL_CTX_set_dh_auto(server->ctx.get(), 1);
    SslPair pair(client->ctx.get(), server->ctx.get());
    ASSERT_TRUE(pair.handshake());
    EXPECT_STREQ(SSL_get_cipher_name(pair.client.get()), "ADH-AES128-SHA");
    EXPECT_EQ(SSL_version(pair.client.get()), TLS1_2_VERSION);
    EXPECT_EQ(SSL_SESSION_has_ticket(SSL_get_session(pair.client.get())), 0);
}

// The modes are OpenSSL verify bits: 0 is none, 1 is peer, and 3 is peer plus
// fail-if-no-certificate. For example, 0x02 and 0x03 both give 3, while 0x04 and 0x06 give 0 even
// though 0x06 also has 0x02 set.
TEST(SslParams, VerifyModeFollowsTheAuthFlags)
{
    struct Case {
        int flags, mode;
    } cases[] = {
        {0, 1}, {0x01, 1}, {0x02, 3}, {0x03, 3}, {0x04, 0}, {0x06, 0}, {0x0A, 3}, {0x18, 0}, {0x19, 1},
    };
    ParamsPtr params(hvxSSLparams_New(0));
    ASSERT_TRUE(params);
    for (const Case &c : cases) {
        hvxSSLparams_SetAuthFlags(params.get(), c.flags);
        EXPECT_EQ(hvxSSLparams_GetSSLAuthMode(params.get()), c.mode) << "flags " << c.flags;
    }
    // A null params yields mode 0, and its flags read as the HVXSSL_NO_PARAMS code.
    EXPECT_EQ(hvxSSLparams_GetSSLAuthMode(nullptr), 0);
    EXPECT_EQ(hvxSSLparams_GetAuthFlags(nullptr), HVXSSL_NO_PARAMS);
}

// This counts the calls to the free function passed with the opaque value. It is reset before use
// because it is a process-wide global.
int freed_opaques = 0;
void free_opaque(void *)
{
    ++freed_opaques;
}

TEST(SslParams, ReferencesOpaqueAndAppData)
{
    // The first call may return 0 or 1, depending on whether an earlier test in this process
    // already ran the set-up.
    ASSERT_GE(hvxSSL_init(), 0);
    EXPECT_EQ(hvxSSL_init(), 1) << "the set-up runs once";
    freed_opaques = 0;
    _hvxSSLparams *params = hvxSSLparams_New(0);
    ASSERT_TRUE(params);
    // Save returns the same pointer and raises the reference count to 2. Because of this, the
    // first Free below only drops a reference.
    EXPECT_EQ(hvxSSLparams_Save(params), params);
    static int a, b;
    hvxSSLparams_SetOpaque(params, &a, free_opaque);
    hvxSSLparams_SetOpaque(params, &b, free_opaque);
    EXPECT_EQ(freed_opaques, 1) << "the replaced value is freed";
    EXPECT_EQ(hvxSSLparams_GetOpaque(params), &b);

    EXPECT_EQ(hvxSSLparams_SetAppData(params, 1, &a), 0);
    EXPECT_EQ(hvxSSLparams_GetAppData(params, 1), &a);
    EXPECT_EQ(hvxSSLparams_SetAppData(params, 0, &a), -1) << "slot 0 leads the callbacks to the params";
    EXPECT_EQ(hvxSSLparams_GetAppData(params, 0), params);
    EXPECT_EQ(hvxSSLparams_SetAppData(nullptr, 1, &a), -1);

    // Free returns the references still left. At 1 nothing is released, so the opaque value
    // survives.
    EXPECT_EQ(hvxSSLparams_Free(params), 1);
    EXPECT_EQ(freed_opaques, 1);
    EXPECT_EQ(hvxSSLparams_Free(params), 0);
    EXPECT_EQ(freed_opaques, 2) << "the last reference frees the value";

    // Forcing the count to 0 makes Free take it to -1, which is the path that logs and returns -1.
    // Setting it back to 1 lets the last Free release the object.
    _hvxSSLparams *spent = hvxSSLparams_New(0);
    ASSERT_TRUE(spent);
    spent->references = 0;
    CapturedLines lines;
    EXPECT_EQ(hvxSSLparams_Free(spent), -1);
    EXPECT_TRUE(lines.has("hvxSSLparams_Free references = -1"));
    spent->references = 1;
    hvxSSLparams_Free(spent);
}

TEST(SslParams, ResultCodesReadAsTheirTexts)
{
    struct Case {
        int code;
        unsigned long last_error;
        const char *text;
    } cases[] = {
        {0, 0, "hvxssl OK"},
        {2, 0, "hvxssl sync negotiate would block"},
        {-1, 0, "hvxssl timeout"},
        {-3, 0, "hvxSSL ssl lib error"},
        {-3, ERR_PACK(ERR_LIB_SSL, 0, 1045), "Got alert from peer that the certificate expired"},
        {-3, ERR_PACK(ERR_LIB_SSL, 0, 199), "Peer didn't return certificate"},
        {-3, ERR_PACK(ERR_LIB_SSL, 0, 1048), "Got alert from peer that the CA is unknown"},
        {-3, ERR_PACK(ERR_LIB_SSL, 0, 1000), "hvxSSL ssl lib error"},
        {-3, ERR_PACK(ERR_LIB_X509, 0, 1045), "hvxSSL ssl lib error"},
        {-5, 0, "hvxSSL general error"},
        {-26, 0, "hvxssl seting ca list failed"},
        {-60, 0, "hvxssl no set"},
        {-100, 0, "hvxSSL not implemented yet"},
        {4, 0, "hvxSSL general error"},
    };
    // Under code -3, only SSL-library reasons listed in the table get their own text. Reason 1045
    // under the X509 library and the unlisted SSL reason 1000 both fall back to the generic
    // library text. An unknown code such as 4 reads as the general error.
    for (const Case &c : cases)
        EXPECT_STREQ(hvxssl__error_string(c.code, c.last_error), c.text) << c.code;
}

} // namespace
