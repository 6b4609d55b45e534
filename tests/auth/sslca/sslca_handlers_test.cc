// The sslca handlers run by the library's own SIC server and client over
// loopback, each registered in a handle of the test's own with the
// definitions of its side and the method table's save-opaque callback.
#include "auth/sslca/sslca_handlers.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <string>

#include "auth/sic_client_end.h"
#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/sslca/sslca_def.h"
#include "auth/sslca/sslca_finish.h"
#include "auth/sslca/sslca_test_support.h"
#include "crypto/md/hv_md.h"
#include "crypto/util/six_words.h"
#include "sic/conn/sic_errors.h"
#include "sic/methods/sicauth_errors.h"
#include "sic/names/sic_exchange_names.h"
#include "sic/server/server_test_fixture.h"
#include "support/captured_lines.h"
#include "support/tool_files.h"

namespace {

// The client is the first gateway, the server the second.
const char *client_name(void *)
{
    static const std::string name = SicFiles::get().sic_name;
    return name.c_str();
}

// The name the server gives itself in the handshake: its certificate's
// unless a row makes it claim another.
std::string server_claims;

const char *server_claimed_name(void *)
{
    return server_claims.c_str();
}

enum class File { client, server, none };
enum class Pin { none, own, another };

// Definitions of a scheme over a gateway's file, or over none; each reads
// the CA's list from the file at crl_path.
DefsPtr gateway_defs(int scheme, File file, const TempDir &dir, const std::string &crl_path)
{
    const SicFiles &files = SicFiles::get();
    const bool server = file == File::server;
    const std::string password = SicFiles::password_for(server ? files.two_name : files.sic_name);
    const Bytes &p12 = server ? files.two_p12 : files.p12;
    SSLcaDef *defs = sslcaInitCPwd(password.c_str(), scheme, file != File::none ? p12.data() : nullptr,
                                   file != File::none ? int(p12.size()) : 0, dir.path().c_str(), 0);
    EXPECT_NE(defs, nullptr);
    set_must_use_crl_path(defs, crl_path.c_str());
    return DefsPtr(defs);
}

void sha1_of(const Bytes &der, unsigned char out[20])
{
    ASSERT_EQ(hv_md_hashbuf(der.data(), unsigned(der.size()), out, 20, FW_MD_SHA1), 20);
}

class SslcaSicTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        sic_set_my_name(htonl(INADDR_LOOPBACK));
        crl_path = write_file(dir, "ca.crl", SicFiles::get().crl);
        handle->my_name = server_claimed_name;
        start_single();
    }

    // Registers the method in the server's handle and a client handle of
    // its own, both with the save-opaque callback.
    SicHandle *register_method(const char *method, SSLcaDef *server_defs, SSLcaDef *client_defs, bool clear)
    {
        FwConnHandler srv = clear ? auth_SSLcaclear_srv_handler : auth_sslca_srv_handler;
        FwConnHandler clnt = clear ? auth_SSLcaclear_clnt_handler : auth_sslca_clnt_handler;
        // A name met in an earlier row keeps its slot with the new values.
        if (SicAuthHandler *slot = sic_get_auth_handler(handle, method)) {
            sic_set_auth_handler_server(slot, srv);
            sic_set_auth_handler_server_opaque(slot, server_defs);
        } else {
            EXPECT_EQ(sic_add_auth_handler(handle, method, srv, clnt, server_defs, server_defs), 0);
        }
        sic_set_auth_handler_save_opaque(sic_get_auth_handler(handle, method),
                                         check_if_sslca_auth_and_save_opaque);
        SicHandle *client = sic_init(client_name, nullptr, nullptr, nullptr, 0, nullptr);
        EXPECT_NE(client, nullptr);
        EXPECT_EQ(sic_add_auth_handler(client, method, srv, clnt, client_defs, client_defs), 0);
        sic_set_auth_handler_save_opaque(sic_get_auth_handler(client, method),
                                         check_if_sslca_auth_and_save_opaque);
        add_rule(client, PM_OUTBOUND, {method});
        PM_policy_delete_rules(sic_get_policy(handle));
        add_rule(handle, PM_INBOUND, {method});
        return client;
    }

    // One connection of the client to the server, which expects the name.
    ClientEnd connect(SicHandle *client, const char *server_sic_name)
    {
        report = Report{};
        ClientEnd c;
        EXPECT_EQ(sic_client_connect_ei(client, env, htonl(INADDR_LOOPBACK), port(), server_sic_name, "lea",
                                        client_end, &c),
                  0);
        EXPECT_TRUE(run_until([&] { return c.calls > 0 && report.calls > 0; }));
        run_turns(5);
        return c;
    }

    TempDir dir;
    std::string crl_path;
};

TEST_F(SslcaSicTest, BothEndsAuthenticateEachOther)
{
    const std::string gw = SicFiles::get().two_name;
    unsigned char ca_sha1[20];
    sha1_of(SicFiles::get().ca_der, ca_sha1);
    char words[100];
    ASSERT_EQ(hashToEng(ca_sha1, 20, words, sizeof words), 0);
    const struct Row {
        const char *name;
        const char *method;
        int server_scheme, client_scheme;
        bool client_file; // the client has a certificate and the CA
        Pin pin;          // who pins the CA's fingerprint
        std::string expected_server;
        int client_error, server_error;
        int tls_state; // of the client's connection on success
        std::string line;
    } rows[] = {
        {"sslca", "sslca", 1, 1, true, Pin::none, gw, 0, 0, hvxSSL_St_Connected,
         "sslca_finish: freeing defs"},
        // The handshake names the server gw-three; its certificate does not.
        {"another name than the server's", "sslca", 1, 1, true, Pin::none, "CN=gw-three.example.test",
         SICAUTH_ERR_CERT_NAME, 0, -1, "sslca_finish: verify certificate with sicname failed"},
        {"clear", "sslca_clear", 1, 1, true, Pin::none, gw, 0, 0, hvxSSL_St_Stopped,
         "auth_SSLcaclear_srv_handler: stopping SSL"},
        {"asymmetric, CA pinned", "asym_sslca", 5, 7, false, Pin::own, gw, 0, 0, hvxSSL_St_Connected,
         "sslca_finish: freeing defs"},
        // The client refuses the CA and leaves before TLS: the channel
        // records its authentication error, the server the broken TLS.
        {"asymmetric, no pin", "asym_sslca", 5, 7, false, Pin::none, gw, SIC_ERR_AUTHENTICATION,
         SICAUTH_ERR_SSL, -1, std::string("fingerprint: ") + words},
        // The pin is the definitions' own: another client's is not this one's.
        {"asymmetric, pinned by another client", "asym_sslca", 5, 7, false, Pin::another, gw,
         SIC_ERR_AUTHENTICATION, SICAUTH_ERR_SSL, -1, std::string("fingerprint: ") + words},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        DefsPtr server_defs = gateway_defs(row.server_scheme, File::server, dir, crl_path);
        DefsPtr client_defs =
            gateway_defs(row.client_scheme, row.client_file ? File::client : File::none, dir, crl_path);
        ASSERT_TRUE(server_defs && client_defs);
        server_claims = row.expected_server;
        DefsPtr another_client;
        if (row.pin == Pin::another)
            another_client = gateway_defs(row.client_scheme, File::none, dir, crl_path);
        if (row.pin != Pin::none)
            sslca_defs_pin_server_ca((row.pin == Pin::own ? client_defs : another_client).get(), ca_sha1);
        const bool clear = std::string(row.method) == "sslca_clear";
        SicHandle *client = register_method(row.method, server_defs.get(), client_defs.get(), clear);
        ASSERT_NE(client, nullptr);
        CapturedLines lines(CapturedLines::DebugAndErrors);
        const ClientEnd c = connect(client, row.expected_server.c_str());
        EXPECT_EQ(c.calls, 1);
        EXPECT_EQ(c.error, row.client_error) << c.message;
        EXPECT_EQ(report.error, row.server_error) << report.message;
        if (row.client_error == 0) {
            EXPECT_EQ(c.tls_state, row.tls_state);
        }
        EXPECT_TRUE(lines.has(row.line)) << row.line;
        // Every run dropped the reference it took, whichever way it ended.
        EXPECT_EQ(server_defs->references, 1);
        EXPECT_EQ(client_defs->references, 1);
        sic_destroy(client);
    }
}

} // namespace
