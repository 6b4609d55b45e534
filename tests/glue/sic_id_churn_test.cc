// Identities that come and go while connections are on the wire: a server
// identity with a certificate serves a second identity of the same
// environment, which is destroyed along its connection and made again. The
// server keeps serving, nothing is released twice and nothing is left
// behind (the sanitizer build checks both).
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
#include "sic/client/sic_client.h"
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

    // An environment whose default identity holds the server's
    // certificate listens on loopback and lets clients in with the method;
    // false when it cannot.
    bool serve(const char *method)
    {
        const std::string &name = GlueCertFiles::get().sic.sic_name;
        env = nexal_init(NEXAL_SIC_NAME, name.c_str(), NEXAL_SSLCA_FILE, "server.p12", 0);
        if (!env || nexal_env_get_sic_id_by_sic_name(env, name.c_str(), &server_id) != 0 || !server_id)
            return false;
        allow(server_id->handle, PM_INBOUND, method);
        server = sic_server_addrbind_e_ctx(server_id->handle, env->t_env, INADDR_LOOPBACK, 0, server_done,
                                           &server_ends_, server_id->ctx_id);
        if (!server)
            return false;
        sockaddr_in sin{};
        socklen_t len = sizeof sin;
        getsockname(sic_server_get_socket(server), reinterpret_cast<sockaddr *>(&sin), &len);
        port_ = sin.sin_port;
        return true;
    }

    // Makes the client identity from its certificate file and starts its
    // connection to the server with the method; the identity, or null.
    NexalSicId *connect(const char *method, Ends *ends)
    {
        const std::string &name = GlueCertFiles::get().sic.two_name;
        NexalSicId *id = nullptr;
        if (nexal_init_sic_id(env, NEXAL_SIC_ID_ATTR_SIC_NAME, name.c_str(), NEXAL_SIC_ID_ATTR_SSLCA_FILE,
                              "client.p12", 0) != 0 ||
            nexal_env_get_sic_id_by_sic_name(env, name.c_str(), &id) != 0 || !id)
            return nullptr;
        allow(id->handle, PM_OUTBOUND, method);
        if (sic_client_connect_ei(id->handle, env->t_env, htonl(INADDR_LOOPBACK), port_,
                                  GlueCertFiles::get().sic.sic_name.c_str(), "lea", client_done, ends) != 0)
            return nullptr;
        return id;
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

    bool destroy_client()
    {
        return nexal_destroy_sic_id(env, NEXAL_SIC_ID_ATTR_SIC_NAME,
                                    GlueCertFiles::get().sic.two_name.c_str(), 0) == 0;
    }

    void churn(std::initializer_list<int> points);

    NexalSicId *server_id = nullptr;
    SicServer *server = nullptr;
    Ends server_ends_;

private:
    TempDir product_;
    std::optional<std::string> saved_fwdir_;
    uint16_t port_ = 0;
};

// Makes the client's identity, connects it to the server over each method
// and destroys it at the points given (loop turns after the connect; -1:
// once both ends had their connection), round after round; then a client
// made again still gets through.
void IdentityChurnTest::churn(std::initializer_list<int> points)
{
    for (const char *method : {"sslca", "none"}) {
        SCOPED_TRACE(method);
        ASSERT_TRUE(serve(method));
        for (int turns : points) {
            SCOPED_TRACE(turns);
            Ends ends;
            ASSERT_NE(connect(method, &ends), nullptr);
            if (turns < 0) {
                ASSERT_TRUE(run_until([&] { return ends.client > 0 && server_ends_.server > 0; }));
                EXPECT_FALSE(ends.failed);
            } else {
                run_turns(turns);
            }
            ASSERT_TRUE(destroy_client());
            // Whether the connection finishes or fails now, the
            // application hears of it exactly once.
            EXPECT_TRUE(run_until([&] { return ends.client > 0; }));
            run_turns(10);
            EXPECT_EQ(ends.client, 1);
        }
        Ends ends;
        server_ends_ = Ends{};
        ASSERT_NE(connect(method, &ends), nullptr);
        EXPECT_TRUE(run_until([&] { return ends.client > 0 && server_ends_.server > 0; }));
        EXPECT_FALSE(ends.failed);
        EXPECT_FALSE(server_ends_.failed);
        ASSERT_TRUE(destroy_client());
        stop();
    }
}

TEST_F(IdentityChurnTest, ClientIdentityDestroyedOnceItsConnectionsAreHandedOver)
{
    churn({-1, -1, -1});
}

// An identity destroyed while its own connection is still connecting or
// negotiating: the connection holds the identity's handle (policy and
// methods) until it is handed over or ends, so it finishes or fails
// without reading freed memory, and the handle goes with it.
TEST_F(IdentityChurnTest, ClientIdentityDestroyedDuringItsHandshake)
{
    churn({0, 1, 3, 8});
}

} // namespace
