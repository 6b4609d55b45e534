// Long-term DH pairs in anonymous-DH handshakes: the openssl tool as the
// other side sees the pair's public value in every handshake and version,
// while handshakes without a pair, on another group, or on a context
// outside the layer keep making fresh keys.
#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/pem.h>

#include <optional>
#include <string>
#include <vector>

#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/conn/ssl_conn_test_support.h"
#include "auth/ssl/ctx/hvxssl.h"
#include "auth/ssl/dh/hvxssl_dh.h"
#include "auth/ssl/dh/hvxssl_peer_dh.h"
#include "auth/ssl/dh/internal/hvxssl_dh_provider.h"
#include "base/set/fwobj.h"
#include "crypto/dh/dhkey.h"
#include "crypto/dh/hvSDH.h"
#include "crypto/pk/fwPKobj.h"

namespace {

// A long-term pair on the group, made as the put-key file makes its own
// key.
PkeyPtr long_term_pair(const char *group)
{
    fwPKobjPtr<hvDhKey> key(DhKey_create(group, 0));
    fwset *set = key ? DhKey_toset(key.get()) : nullptr;
    PkeyPtr pair(set ? hvxSSL_DH_from_set(set) : nullptr);
    fwobj_destroy(set);
    return pair;
}

std::vector<unsigned char> public_of(const EVP_PKEY *key)
{
    BIGNUM *pub = nullptr;
    std::vector<unsigned char> out;
    if (key && EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PUB_KEY, &pub) == 1) {
        out.resize(size_t(BN_num_bytes(pub)));
        BN_bn2bin(pub, out.data());
    }
    BN_free(pub);
    return out;
}

// Params of the ssl method's kind: TLS 1.0 and later, the anonymous-DH
// list, the static pair given.
ParamsPtr adh_params(PkeyPtr pair)
{
    ParamsPtr p = conn_params("strong", HVXSSL_CIPHERS_ADH, 0x1E);
    if (p)
        hvxSSLparams_SetDh(p.get(), pair.release());
    return p;
}

using SslDhProvider = ToolPeerTest;

TEST_F(SslDhProvider, ServerSendsItsLongTermValueInEveryVersion)
{
    PkeyPtr pair = long_term_pair("skip1024");
    ASSERT_TRUE(pair);
    std::vector<unsigned char> own = public_of(pair.get());
    ParamsPtr params = adh_params(std::move(pair));
    ASSERT_TRUE(params);
    for (const char *version : {"-tls1", "-tls1_1", "-tls1_2"}) {
        SCOPED_TRACE(version);
        Listener listener;
        ToolPeer client(dir, "s_client -connect 127.0.0.1:" + std::to_string(listener.port) + " " + version +
                                 " -cipher 'ADH-AES128-SHA:@SECLEVEL=0' -msg -ign_eof");
        int fd = listener.accept_one();
        ASSERT_GE(fd, 0);
        Bound b;
        ASSERT_EQ(hvxSSL_fwasync_accept(bind_conn(env, fd, b), params.get()), 0);
        ASSERT_TRUE(negotiated(b));
        ASSERT_TRUE(b.connected) << b.ssl_error;
        ASSERT_TRUE(client.wait_for("Finished"));
        auto ske = msg_dump(client.output(), "<<<", "ServerKeyExchange");
        ASSERT_FALSE(ske.empty()) << client.output();
        EXPECT_EQ(kx_value(ske, 2), own);
        finish(b);
    }
}

TEST_F(SslDhProvider, ClientSendsItsLongTermValueEachTime)
{
    PkeyPtr pair = long_term_pair("skip1024");
    ASSERT_TRUE(pair);
    std::vector<unsigned char> own = public_of(pair.get());
    ParamsPtr params = adh_params(std::move(pair));
    ASSERT_TRUE(params);
    std::string dhparam = group_pem(dir, "skip1024");
    for (const char *version : {"-tls1", "-tls1_2"}) {
        SCOPED_TRACE(version);
        uint16_t port = free_loopback_port();
        ToolPeer server(dir, "s_server -accept 127.0.0.1:" + std::to_string(port) + " -nocert -dhparam " +
                                 dhparam + " " + version +
                                 " -cipher 'ADH-AES128-SHA:@SECLEVEL=0' -msg -ign_eof");
        int fd = connect_loopback(port);
        ASSERT_GE(fd, 0);
        Bound b;
        ASSERT_EQ(hvxSSL_fwasync_connect(bind_conn(env, fd, b), params.get(), nullptr), 0);
        ASSERT_TRUE(negotiated(b));
        ASSERT_TRUE(b.connected) << b.ssl_error;
        ASSERT_TRUE(server.wait_for("Finished"));
        auto cke = msg_dump(server.output(), "<<<", "ClientKeyExchange");
        ASSERT_FALSE(cke.empty()) << server.output();
        EXPECT_EQ(kx_value(cke, 0), own);
        finish(b);
    }
}

// Inside a long-term scope only a handshake on the pair's group and on a
// context of the layer takes the pair; the others make fresh keys, and so
// does every context of a layer whose provider could not be loaded.
TEST(SslDhProviderScope, OnlyTheLayersContextsOnThePairsGroupTakeThePair)
{
    ASSERT_GE(hvxSSL_init(), 0);
    ASSERT_TRUE(hvxssl__dh_provider_propq());
    PkeyPtr pair = long_term_pair("skip1024");
    ASSERT_TRUE(pair);
    std::vector<unsigned char> own = public_of(pair.get());

    struct Case {
        const char *what;
        bool layer;
        const char *group;
        bool takes_pair;
        bool without_provider = false;
    } cases[] = {
        {"layer context, same group", true, "skip1024", true},
        {"layer context, another group", true, "group14", false},
        {"context outside the layer", false, "skip1024", false},
        {"layer context, same group, provider not loaded", true, "skip1024", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<WithoutDhProvider> unloaded;
        if (c.without_provider)
            unloaded.emplace();
        std::vector<std::vector<unsigned char>> offered;
        for (int round = 0; round < 2; ++round) {
            ParamsPtr client = conn_params("strong", HVXSSL_CIPHERS_ADH);
            ParamsPtr server = conn_params("strong", HVXSSL_CIPHERS_ADH);
            SSL_CTX *client_ctx = client->ctx.get(), *server_ctx = server->ctx.get();
            std::unique_ptr<SSL_CTX, void (*)(SSL_CTX *)> plain(SSL_CTX_new(TLS_method()), SSL_CTX_free);
            if (!c.layer) {
                ASSERT_EQ(SSL_CTX_set_cipher_list(plain.get(), "ADH-AES128-SHA:@SECLEVEL=0"), 1);
                ASSERT_EQ(SSL_CTX_set_max_proto_version(plain.get(), TLS1_2_VERSION), 1);
                ASSERT_EQ(SSL_CTX_set0_tmp_dh_pkey(plain.get(), hvxSSL_GenDHParams(c.group)), 1);
                server_ctx = plain.get();
            } else {
                hvxSSLparams_SetDh(server.get(), hvxSSL_GenDHParams(c.group));
            }
            SslPair ends(client_ctx, server_ctx);
            hvxssl__longterm_dh_scope scope(pair.get());
            ASSERT_TRUE(ends.handshake());
            offered.push_back(public_of(SSL_get_peer_dh(ends.client.get())));
        }
        ASSERT_FALSE(offered[0].empty());
        EXPECT_EQ(offered[0] == own, c.takes_pair);
        EXPECT_EQ(offered[0] == offered[1], c.takes_pair);
    }
    // Out of the scope the same contexts go back to fresh keys.
    ParamsPtr client = conn_params("strong", HVXSSL_CIPHERS_ADH);
    ParamsPtr server = conn_params("strong", HVXSSL_CIPHERS_ADH);
    SslPair ends(client->ctx.get(), server->ctx.get());
    ASSERT_TRUE(ends.handshake());
    EXPECT_NE(public_of(SSL_get_peer_dh(ends.client.get())), own);
}

} // namespace
