// Identities that come and go while connections are on the wire: two
// identities of one environment, each with its certificate, connect to each
// other, and one of them (the client's, or the one a multi-identity server
// chose for the connection) is destroyed along its connection and made
// again. The server keeps serving, nothing is released twice and nothing
// is left behind (the sanitizer build checks both).
#include <arpa/inet.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>

#include "auth/sslca/sslca_session.h"
#include "base/util/fwString.h"
#include "glue/sic_glue.h"
#include "runtime/conn/fwasync.h"
#include "runtime/os/os_hvdir.h"
#include "runtime/product/hvfile.h"
#include "runtime/product/internal/hvdir_state.h"
#include "session/seam/sic_seam.h"
#include "sic/client/sic_client.h"
#include "sic/conn/sic_conn_info.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/handle/sic_handle.h"
#include "sic/ica/sic_ica.h"
#include "sic/policy/pm_rules.h"
#include "sic/server/sic_server.h"
#include "tests/glue/glue_cert_test_support.h"
#include "tests/glue/glue_loop_test_support.h"
#include "trust/crlcache/fwCRLCache.h"

namespace {

// How often each end's handler was called and whether a call carried an
// error.
struct Ends {
    int client = 0;
    int server = 0;
    bool failed = false;
};

int client_done(FwConn *conn, void *opaque, int)
{
    auto *ends = static_cast<Ends *>(opaque);
    ends->client++;
    ends->failed |= conn == nullptr || sic_errno(conn) != 0;
    return 0;
}

int server_done(FwConn *conn, void *opaque, int)
{
    auto *ends = static_cast<Ends *>(opaque);
    ends->server++;
    ends->failed |= sic_errno(conn) != 0;
    return 0;
}

void allow(SicHandle *handle, int direction, const char *method)
{
    PMmatch_pattern_t *pattern = PM_match_pattern_init("ANY", "ANY", direction, "ANY", "ANY");
    PM_policy_add_rule(sic_get_policy(handle), pattern, 1, &method, PM_RULE_LAST, nullptr);
    PM_match_pattern_free(pattern);
}

// Which identity is destroyed while its connection is on the wire: the
// client's; the one a multi-identity server chose for the connection; or a
// server identity together with the server of its own, stopped with it.
enum class Gone { client, chosen, listener };

// A multi-identity server's opaque: its handler's tally and the environment
// whose server identity (by its SIC name) answers every connection.
struct Served {
    Ends *ends;
    _NexalEnv *env;
};

int multi_done(FwConn *conn, void *opaque, int len)
{
    return server_done(conn, static_cast<Served *>(opaque)->ends, len);
}

int decide_server_id(SicConnInfo *info, int *ctx_id)
{
    void *opaque = nullptr;
    NexalSicId *id = nullptr;
    if (sic_conn_info_get_opaque(info, &opaque) != 0 ||
        nexal_env_get_sic_id_by_sic_name(static_cast<Served *>(opaque)->env,
                                         GlueCertFiles::get().sic.sic_name.c_str(), &id) != 0 ||
        !id)
        return -1;
    *ctx_id = id->ctx_id;
    return 0;
}

int handle_of_context(int ctx_id, SicHandle **handle, void *opaque)
{
    return nexal_env_get_sic_handle_by_context_id(static_cast<Served *>(opaque)->env, ctx_id, handle);
}

class IdentityChurnTest : public GlueLoopTest {
protected:
    // The certificate methods read the CA's list and keep their session
    // cache in a product directory of the test's own.
    void SetUp() override
    {
        GlueLoopTest::SetUp();
        const char *fwdir = getenv("FWDIR");
        saved_fwdir_ = fwdir ? std::optional<std::string>(fwdir) : std::nullopt;
        sslca__session_db_close();
        fwCRLCache_Flush();
        set_hv_temp_dir(product_.path().c_str());
        hvdir__reset();
        setenv("FWDIR", product_.path().c_str(), 1);
        ASSERT_EQ(hvdir_init(nullptr, nullptr), 0);
        std::filesystem::create_directories(product_.path() + "/database");
        std::filesystem::create_directories(product_.path() + "/conf");
        const SicFiles &files = GlueCertFiles::get().sic;
        fwString crl;
        ASSERT_EQ(fwca_get_crl_filename(crl), 0);
        std::ofstream(crl.getstr(), std::ios::binary) << std::string(files.crl.begin(), files.crl.end());
        write_cert_file(dir.path(), "server.p12", files.p12);
        write_cert_file(dir.path(), "client.p12", files.two_p12);
    }
    void TearDown() override
    {
        stop();
        sslca__session_db_close();
        fwCRLCache_Flush();
        hvdir__reset();
        saved_fwdir_ ? setenv("FWDIR", saved_fwdir_->c_str(), 1) : unsetenv("FWDIR");
        GlueLoopTest::TearDown();
    }

    // An environment with the identity that stays, letting its end of the
    // connection use the method; false when it cannot. When the client's
    // identity goes, the default identity holds the server's certificate
    // and a server of its own listens on loopback; otherwise the default
    // identity is the client, and a multi-identity server listens that
    // decides at accept for the further identity (chosen), or make_gone()
    // starts the further identity's own server (listener).
    bool serve(const char *method, Gone gone)
    {
        gone_ = gone;
        const SicFiles &files = GlueCertFiles::get().sic;
        const bool client_goes = gone == Gone::client;
        const std::string &name = client_goes ? files.sic_name : files.two_name;
        env = nexal_init(NEXAL_SIC_NAME, name.c_str(), NEXAL_SSLCA_FILE,
                         client_goes ? "server.p12" : "client.p12", 0);
        if (!env || nexal_env_get_sic_id_by_sic_name(env, name.c_str(), &own_id_) != 0 || !own_id_)
            return false;
        allow(own_id_->handle, client_goes ? PM_INBOUND : PM_OUTBOUND, method);
        served_ = Served{&server_ends_, env};
        if (client_goes)
            return listen(own_id_);
        if (gone == Gone::listener)
            return true;
        server =
            sic_mult_identity_server_addrbind_ctx(env->t_env, INADDR_LOOPBACK, 0, multi_done, SIC_CTX_ACCEPT,
                                                  decide_server_id, handle_of_context, &served_, 0);
        return listen_port();
    }

    // A server of the identity's own on loopback.
    bool listen(NexalSicId *id)
    {
        server = sic_server_addrbind_e_ctx(id->handle, env->t_env, INADDR_LOOPBACK, 0, server_done,
                                           &server_ends_, id->ctx_id);
        return listen_port();
    }

    bool listen_port()
    {
        if (!server)
            return false;
        sockaddr_in sin{};
        socklen_t len = sizeof sin;
        getsockname(sic_server_get_socket(server), reinterpret_cast<sockaddr *>(&sin), &len);
        port_ = sin.sin_port;
        return true;
    }

    // Makes the further identity, the one that goes, from its certificate
    // file and lets it use the method; the identity, or null.
    NexalSicId *make_gone(const char *method)
    {
        const bool client_goes = gone_ == Gone::client;
        NexalSicId *id = nullptr;
        if (nexal_init_sic_id(env, NEXAL_SIC_ID_ATTR_SIC_NAME, gone_name().c_str(),
                              NEXAL_SIC_ID_ATTR_SSLCA_FILE, client_goes ? "client.p12" : "server.p12",
                              0) != 0 ||
            nexal_env_get_sic_id_by_sic_name(env, gone_name().c_str(), &id) != 0 || !id)
            return nullptr;
        allow(id->handle, client_goes ? PM_OUTBOUND : PM_INBOUND, method);
        return gone_ != Gone::listener || listen(id) ? id : nullptr;
    }

    // Makes the further identity and starts the client's connection to the
    // server with the method; false when it cannot.
    bool connect(const char *method, Ends *ends)
    {
        NexalSicId *id = make_gone(method);
        if (!id)
            return false;
        SicHandle *client = gone_ == Gone::client ? id->handle : own_id_->handle;
        return sic_client_connect_ei(client, env->t_env, htonl(INADDR_LOOPBACK), port_,
                                     GlueCertFiles::get().sic.sic_name.c_str(), "lea", client_done,
                                     ends) == 0;
    }

    // Stops the server and ends the environment with what is left in it.
    void stop()
    {
        if (server)
            sic_stop_server(server);
        server = nullptr;
        if (env) {
            run_turns(5);
            nexal_env_destroy(env);
        }
        env = nullptr;
        server_ends_ = Ends{};
    }

    const std::string &gone_name() const
    {
        const SicFiles &files = GlueCertFiles::get().sic;
        return gone_ == Gone::client ? files.two_name : files.sic_name;
    }

    // Destroys the further identity, and stops its own server with it.
    bool destroy_gone()
    {
        const bool destroyed =
            nexal_destroy_sic_id(env, NEXAL_SIC_ID_ATTR_SIC_NAME, gone_name().c_str(), 0) == 0;
        if (gone_ == Gone::listener) {
            sic_stop_server(server);
            server = nullptr;
        }
        return destroyed;
    }

    void churn(Gone gone, std::initializer_list<int> points);

    SicServer *server = nullptr;
    Ends server_ends_;

private:
    TempDir product_;
    std::optional<std::string> saved_fwdir_;
    uint16_t port_ = 0;
    Gone gone_ = Gone::client;
    NexalSicId *own_id_ = nullptr;
    Served served_{};
};

// Makes the further identity, connects the client to the server over each
// method and destroys that identity at the points given (loop turns after
// the connect; -1: once both ends had their connection), round after round;
// then the identity made again still gets through.
void IdentityChurnTest::churn(Gone gone, std::initializer_list<int> points)
{
    for (const char *method : {"sslca", "none"}) {
        SCOPED_TRACE(method);
        ASSERT_TRUE(serve(method, gone));
        for (int turns : points) {
            SCOPED_TRACE(turns);
            Ends ends;
            ASSERT_TRUE(connect(method, &ends));
            if (turns < 0) {
                ASSERT_TRUE(run_until([&] { return ends.client > 0 && server_ends_.server > 0; }));
                EXPECT_FALSE(ends.failed);
            } else {
                run_turns(turns);
            }
            ASSERT_TRUE(destroy_gone());
            // Whether the connection finishes or fails now, the
            // application hears of it exactly once.
            EXPECT_TRUE(run_until([&] { return ends.client > 0; }));
            run_turns(10);
            EXPECT_EQ(ends.client, 1);
        }
        Ends ends;
        server_ends_ = Ends{};
        ASSERT_TRUE(connect(method, &ends));
        EXPECT_TRUE(run_until([&] { return ends.client > 0 && server_ends_.server > 0; }));
        EXPECT_FALSE(ends.failed);
        EXPECT_FALSE(server_ends_.failed);
        ASSERT_TRUE(destroy_gone());
        stop();
    }
}

TEST_F(IdentityChurnTest, ClientIdentityDestroyedOnceItsConnectionsAreHandedOver)
{
    churn(Gone::client, {-1, -1, -1});
}

// An identity destroyed while its own connection is still connecting or
// negotiating: the connection holds the identity's handle (policy and
// methods) until it is handed over or ends, so it finishes or fails
// without reading freed memory, and the handle goes with it.
TEST_F(IdentityChurnTest, ClientIdentityDestroyedDuringItsHandshake)
{
    churn(Gone::client, {0, 1, 3, 8});
}

// The same on the server's side: the identity a multi-identity server chose
// at accept, or a server identity with its own server stopped along, is
// destroyed before, during and after the handshake of the connection it
// answers; the identity made again is served.
TEST_F(IdentityChurnTest, ServerIdentityDestroyedDuringItsHandshake)
{
    for (Gone gone : {Gone::chosen, Gone::listener}) {
        SCOPED_TRACE(gone == Gone::chosen ? "chosen" : "listener");
        churn(gone, {0, 1, 3, 8, -1});
    }
}

} // namespace
