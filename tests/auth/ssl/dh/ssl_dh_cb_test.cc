// The DH groups and keys the contexts offer, the temporary-DH callback in
// anonymous-DH handshakes, and the temporary RSA key.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "auth/ssl/dh/hvxssl_dh.h"

#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/dh.h>

#include "auth/ssl/ctx/hvxssl.h"
#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/ssl/dh/hvxssl_peer_dh.h"
#include "auth/ssl/ssl_test_support.h"
#include "base/set/fwobj.h"
#include "crypto/dh/dhkey.h"
#include "crypto/dh/hvSDH.h"
#include "crypto/pk/fwBN.h"
#include "support/set_ptr.h"

namespace {

BnPtr prime_of(const char *group)
{
    BIGNUM *p = nullptr, *g = nullptr;
    EXPECT_EQ(get_dhparams_2BN(group, &p, &g), 0);
    BN_free(g);
    return BnPtr(p);
}

// The set form of a fresh key pair of the group.
SetPtr key_set(const char *group)
{
    fwPKobjPtr<hvDhKey> key(DhKey_create(group, 0));
    EXPECT_TRUE(key);
    return SetPtr(DhKey_toset(key.get()));
}

TEST(SslDh, GroupParamsHoldNoKey)
{
    for (const char *group : {"skip512", "skip1024", "group14"}) {
        SCOPED_TRACE(group);
        PkeyPtr params(hvxSSL_GenDHParams(group));
        ASSERT_TRUE(params);
        EXPECT_EQ(BN_cmp(key_number(params.get(), OSSL_PKEY_PARAM_FFC_P).get(), prime_of(group).get()), 0);
        EXPECT_TRUE(BN_is_word(key_number(params.get(), OSSL_PKEY_PARAM_FFC_G).get(), 2));
        EXPECT_FALSE(key_number(params.get(), OSSL_PKEY_PARAM_PUB_KEY));
    }
    EXPECT_EQ(hvxSSL_GenDHParams("no-such-group"), nullptr);
    EXPECT_EQ(hvxSSL_GenDHParams(nullptr), nullptr);
}

// A pair from the set form keeps both values; a set that lacks one, names
// an unknown group, or whose values do not belong together gives none.
TEST(SslDh, PairFromSet)
{
    SetPtr set = key_set("skip1024");
    PkeyPtr pair(hvxSSL_DH_from_set(set.get()));
    ASSERT_TRUE(pair);
    EXPECT_EQ(BN_cmp(key_number(pair.get(), OSSL_PKEY_PARAM_PUB_KEY).get(),
                     BnPtr(fwSetValue2BN(set.get(), "public")).get()),
              0);
    EXPECT_EQ(BN_cmp(key_number(pair.get(), OSSL_PKEY_PARAM_PRIV_KEY).get(),
                     BnPtr(fwSetValue2BN(set.get(), "private")).get()),
              0);
    EXPECT_EQ(BN_cmp(key_number(pair.get(), OSSL_PKEY_PARAM_FFC_P).get(), prime_of("skip1024").get()), 0);

    // The library's own group is written with an empty name.
    SetPtr own = key_set("");
    EXPECT_TRUE(PkeyPtr(hvxSSL_DH_from_set(own.get())));

    struct Case {
        const char *what;
        void (*spoil)(fwset *set, fwset *other);
    } cases[] = {
        {"no private value", [](fwset *s, fwset *) { fwobj_remove(s, "private"); }},
        {"no public value", [](fwset *s, fwset *) { fwobj_remove(s, "public"); }},
        {"unknown group", [](fwset *s, fwset *) { fwobj_put(s, "dhparams_id", "no-such-group"); }},
        {"another pair's public value",
         [](fwset *s, fwset *other) {
             BnPtr pub(fwSetValue2BN(other, "public"));
             fwobj_remove(s, "public");
             fwBN2SetValue(s, "public", pub.get());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetPtr spoilt = key_set("skip1024"), other = key_set("skip1024");
        c.spoil(spoilt.get(), other.get());
        EXPECT_EQ(hvxSSL_DH_from_set(spoilt.get()), nullptr);
    }
    EXPECT_EQ(hvxSSL_DH_from_set(nullptr), nullptr);
}

// The server end of an anonymous-DH pair whose params choose the group:
// no automatic group, so the temporary-DH callback answers.
struct AdhEnds {
    ParamsPtr client{hvxSSLparams_New(0)}, server{hvxSSLparams_New(0)};

    AdhEnds()
    {
        EXPECT_EQ(hvxSSLparams_SetCipherSuite(client.get(), "strong", "strong", HVXSSL_CIPHERS_ADH), 0);
        EXPECT_EQ(hvxSSLparams_SetCipherSuite(server.get(), "strong", "strong", HVXSSL_CIPHERS_ADH), 0);
    }

    // The DH value the server offered in one handshake, as the client kept
    // it.
    PkeyPtr offered()
    {
        SslPair pair(client->ctx.get(), server->ctx.get());
        EXPECT_TRUE(pair.handshake());
        return PkeyPtr(DH_dup(SSL_get_peer_dh(pair.client.get())));
    }
};

TEST(SslDh, HandshakesWithoutStaticPairUseFreshValuesOnSkip1024)
{
    AdhEnds ends;
    PkeyPtr first = ends.offered(), second = ends.offered();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(BN_cmp(key_number(first.get(), OSSL_PKEY_PARAM_FFC_P).get(), prime_of("skip1024").get()), 0);
    EXPECT_EQ(DH_eq_param(first.get(), second.get()), 1);
    EXPECT_NE(BN_cmp(key_number(first.get(), OSSL_PKEY_PARAM_PUB_KEY).get(),
                     key_number(second.get(), OSSL_PKEY_PARAM_PUB_KEY).get()),
              0);
}

// The callback hands out the static pair whole; the TLS library takes its
// group for the handshake (and, as with every group, a fresh key pair).
TEST(SslDh, StaticPairIsWhatTheCallbackOffers)
{
    AdhEnds ends;
    SetPtr set = key_set("group14");
    PkeyPtr pair(hvxSSL_DH_from_set(set.get()));
    ASSERT_TRUE(pair);
    BnPtr pub = key_number(pair.get(), OSSL_PKEY_PARAM_PUB_KEY);
    hvxSSLparams_SetDh(ends.server.get(), pair.release());

    SslPtr ssl(SSL_new(ends.server->ctx.get()));
    for (int call = 0; call < 2; ++call) {
        DH *dh = hvxSSL_tmp_dh_cb(ssl.get(), 0, 1024);
        ASSERT_TRUE(dh);
        const BIGNUM *dh_pub = nullptr, *dh_priv = nullptr;
        DH_get0_key(dh, &dh_pub, &dh_priv);
        EXPECT_EQ(BN_cmp(dh_pub, pub.get()), 0);
        EXPECT_TRUE(dh_priv);
    }

    PkeyPtr offered = ends.offered();
    ASSERT_TRUE(offered);
    EXPECT_EQ(BN_cmp(key_number(offered.get(), OSSL_PKEY_PARAM_FFC_P).get(), prime_of("group14").get()), 0);
}

TEST(SslDh, CallbackGroupFollowsTheExportFlag)
{
    ParamsPtr params(hvxSSLparams_New(0));
    SslPtr ssl(SSL_new(params->ctx.get()));
    struct Case {
        int is_export;
        const char *group;
    } cases[] = {{1, "skip512"}, {0, "skip1024"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.group);
        DH *dh = hvxSSL_tmp_dh_cb(ssl.get(), c.is_export, 1024);
        ASSERT_TRUE(dh);
        EXPECT_EQ(BN_cmp(DH_get0_p(dh), prime_of(c.group).get()), 0);
    }
    // Without a TLS object there are no params to ask: the group alone.
    EXPECT_TRUE(hvxSSL_tmp_dh_cb(nullptr, 0, 1024));
}

TEST(SslDh, TemporaryRsaKeyIsMadeOnce)
{
    EVP_PKEY *key = hvxSSL_tmp_rsa_cb();
    ASSERT_TRUE(key);
    EXPECT_EQ(hvxSSL_tmp_rsa_cb(), key);
    EXPECT_EQ(EVP_PKEY_get_bits(key), 512);
    EXPECT_TRUE(BN_is_word(key_number(key, OSSL_PKEY_PARAM_RSA_E).get(), 65537));
}

} // namespace
