// The "ssl" method's TLS set-up against the openssl tool: whichever side
// the tool takes, its key exchange dump shows this side's long-term DH
// value from the keys file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/conn/ssl_conn_test_support.h"
#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/ssldh/internal/ssldh_internal.h"

namespace {

// Definitions over a fresh keys file with no sessions file, plus this side's own long-term DH
// public value read back before each test.
class SslDhTool : public ToolPeerTest {
protected:
    sicSSLdh *defs = nullptr;
    std::vector<unsigned char> own;

    void SetUp() override
    {
        ToolPeerTest::SetUp();
        defs = sicSSLdh_Init(dir.file("keys.C").c_str(), nullptr, nullptr, 0, nullptr);
        ASSERT_TRUE(defs);
        // The buffer takes the maximum size and is trimmed to the count returned; a count of zero
        // or less fails set-up, so comparisons never run against an empty value.
        own.resize(SSLDH_OWN_VALUE_MAX);
        int n = ssldh__own_value(defs, own.data());
        ASSERT_GT(n, 0);
        own.resize(size_t(n));
    }
    void TearDown() override
    {
        sicSSLdh_Free(defs);
        ToolPeerTest::TearDown();
    }
};

TEST_F(SslDhTool, TheToolSeesTheOwnLongTermValue)
{
    struct Case {
        bool tool_is_client;
        const char *version;
    } cases[] = {{true, "-tls1"}, {true, "-tls1_2"}, {false, "-tls1"}, {false, "-tls1_2"}};
    // The tool server needs the group file, on "skip1024", the group the own key is made on.
    std::string dhparam = group_pem(dir, "skip1024");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tool_is_client ? "s_client " : "s_server ") + c.version);
        hvxSSL_Owned<_hvxSSLparams> params = ssldh__params(defs);
        ASSERT_TRUE(params);
        // An anonymous DH cipher at security level 0 needs no certificate; -msg makes the tool
        // dump handshake messages, and -ign_eof keeps the client running after end of input.
        std::string cipher =
            std::string(" ") + c.version + " -cipher 'ADH-AES128-SHA:@SECLEVEL=0' -msg -ign_eof";
        Bound b;
        std::vector<unsigned char> dump;
        if (c.tool_is_client) {
            Listener listener;
            ToolPeer tool(dir, "s_client -connect 127.0.0.1:" + std::to_string(listener.port) + cipher);
            int fd = listener.accept_one();
            ASSERT_GE(fd, 0);
            ASSERT_EQ(hvxSSL_fwasync_accept(bind_conn(env, fd, b), params.get()), 0);
            ASSERT_TRUE(negotiated(b));
            ASSERT_TRUE(b.connected) << b.ssl_error;
            ASSERT_TRUE(tool.wait_for("Finished"));
            // This side is the server here, so its value arrives in the ServerKeyExchange the tool
            // receives.
            dump = kx_value(msg_dump(tool.output(), "<<<", "ServerKeyExchange"), 2);
        } else {
            uint16_t port = free_loopback_port();
            ToolPeer tool(dir, "s_server -accept 127.0.0.1:" + std::to_string(port) + " -nocert -dhparam " +
                                   dhparam + cipher);
            int fd = connect_loopback(port);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(hvxSSL_fwasync_connect(bind_conn(env, fd, b), params.get(), nullptr), 0);
            ASSERT_TRUE(negotiated(b));
            ASSERT_TRUE(b.connected) << b.ssl_error;
            ASSERT_TRUE(tool.wait_for("Finished"));
            // This side is the client here, so its value arrives in the ClientKeyExchange.
            dump = kx_value(msg_dump(tool.output(), "<<<", "ClientKeyExchange"), 0);
        }
        // The value on the wire must be the long-term one from the keys file, not a fresh
        // per-connection value.
        EXPECT_EQ(dump, own);
        finish(b);
    }
}

} // namespace
