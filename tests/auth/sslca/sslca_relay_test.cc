// The sslca methods against the openssl tool as the TLS peer. A relay in
// the test speaks the secure channel's handshake and the clear CA messages
// with its own encoder, then splices the socket to "openssl s_client" (our
// server) or "openssl s_server" (our client); the revocation exchange that
// follows inside TLS is written to the tool's input and read from its
// output. Each row shows the suite the tool negotiated and each side's
// verdict on the other's chain.
#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <openssl/pem.h>

#include <functional>
#include <sstream>
#include <string>

#include "auth/sic_client_end.h"
#include "auth/ssl/conn/ssl_conn_test_support.h"
#include "auth/sslca/sslca_def.h"
#include "auth/sslca/sslca_finish.h"
#include "auth/sslca/sslca_handlers.h"
#include "auth/sslca/sslca_relay.h"
#include "auth/sslca/sslca_test_support.h"
#include "crypto/md/hv_md.h"
#include "sic/conn/sic_errors.h"
#include "sic/methods/sicauth_errors.h"
#include "sic/names/sic_exchange_names.h"
#include "sic/server/server_test_fixture.h"
#include "support/tool_files.h"

namespace {

// What the tool is offered: every suite of the certificate rows, so that
// the suite it ends with shows what our side allowed.
const char kWideList[] = "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-SHA384:ECDHE-RSA-AES256-SHA:"
                         "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-SHA256:ECDHE-RSA-AES128-SHA:"
                         "AES256-GCM-SHA384:AES256-SHA256:AES256-SHA:AES128-GCM-SHA256:AES128-SHA256:"
                         "AES128-SHA";
// The suites the schemes' rows allow.
const char kStrongRow[] = ":ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-SHA384:ECDHE-RSA-AES256-SHA:"
                          "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-SHA256:ECDHE-RSA-AES128-SHA:"
                          "AES256-GCM-SHA384:AES256-SHA256:AES256-SHA:AES128-GCM-SHA256:AES128-SHA256:"
                          "AES128-SHA:";
const char kRc4Row[] = ":AES128-SHA:AES256-SHA:";

// The word after the marker in the tool's output.
std::string word_after(const std::string &out, const std::string &marker)
{
    const size_t at = out.find(marker);
    if (at == std::string::npos)
        return "";
    std::istringstream in(out.substr(at + marker.size()));
    std::string word;
    in >> word;
    return word;
}

Bytes der_of_pem(const std::string &path)
{
    BIO *in = BIO_new_file(path.c_str(), "r");
    X509 *x = in ? PEM_read_bio_X509(in, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(in);
    unsigned char *der = nullptr;
    const int n = x ? i2d_X509(x, &der) : -1;
    X509_free(x);
    Bytes out = n > 0 ? Bytes(der, der + n) : Bytes();
    OPENSSL_free(der);
    return out;
}

// A gateway certificate with gw-one's name from a CA our side does not know.
struct Stranger {
    ToolCerts tool;
    std::string ca_pem, cert_pem;

    Stranger()
    {
        ca_pem = tool.pem_file("other_ca", tool.self_signed(test_key("rsa1024"), "/CN=Other Test CA",
                                                            {"basicConstraints=critical,CA:TRUE",
                                                             "keyUsage=keyCertSign,cRLSign"}));
        cert_pem = tool.pem_file("other_gw", tool.issued(test_key("rsa2048"), "/CN=gw-one.example.test",
                                                         ca_pem, test_key("rsa1024"),
                                                         {"keyUsage = digitalSignature,keyEncipherment"}));
    }
    static const Stranger &get()
    {
        static Stranger *s = new Stranger;
        return *s;
    }
};

// Definitions of a scheme over gw-two's file (the server), gw-one's (the
// client) or none, reading the CA's list from crl_path.
DefsPtr defs_of(int scheme, bool server, bool with_file, const TempDir &dir, const std::string &crl_path)
{
    const SicFiles &files = SicFiles::get();
    const std::string password = SicFiles::password_for(server ? files.two_name : files.sic_name);
    const Bytes &p12 = server ? files.two_p12 : files.p12;
    SSLcaDef *defs = sslcaInitCPwd(password.c_str(), scheme, with_file ? p12.data() : nullptr,
                                   with_file ? int(p12.size()) : 0, dir.path().c_str(), 0);
    EXPECT_NE(defs, nullptr);
    if (defs)
        set_must_use_crl_path(defs, crl_path.c_str());
    return DefsPtr(defs);
}

const char *gw_one_name(void *)
{
    static const std::string name = SicFiles::get().sic_name;
    return name.c_str();
}
const char *gw_two_name(void *)
{
    static const std::string name = SicFiles::get().two_name;
    return name.c_str();
}

enum class Cert { ours, stranger, none };

struct Row {
    const char *method;
    int server_scheme, client_scheme;
    Cert tool_cert;     // what the tool presents
    const char *suites; // the row's suites, each between colons
    int our_error;      // our side's verdict on the tool's chain
};

class SslcaRelayTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        handle->my_name = gw_two_name;
        sic_set_my_name(htonl(INADDR_LOOPBACK));
        start_single();
        crl_path = write_file(dir, "ca.crl", SicFiles::get().crl);
        sha1_of(SicFiles::get().ca_der, ca_sha1);
    }

    static void sha1_of(const Bytes &der, unsigned char out[20])
    {
        ASSERT_EQ(hv_md_hashbuf(der.data(), unsigned(der.size()), out, 20, FW_MD_SHA1), 20);
    }
    static bool asym(const Row &row) { return std::string(row.method).rfind("asym_", 0) == 0; }

    RelayReader reader(int fd)
    {
        return RelayReader{fd, [this](const std::function<bool()> &p) { return run_until(p); }, {}};
    }

    // Copies bytes both ways between the two sockets while the loop runs,
    // until done() holds or the deadline passes.
    bool splice(int a, int b, const std::function<bool()> &done)
    {
        return run_until([&] {
            for (auto [from, to] : {std::pair{a, b}, std::pair{b, a}}) {
                const std::string bytes = read_all_nonblock(from);
                write_all(to, bytes);
            }
            return done();
        });
    }

    // Our client against the relay and the tool (below).
    void
    run_our_client(const Row &row,
                   const std::function<void(int fd, int tls, ToolPeer &tool, ClientEnd &end)> &after_tls);

    TempDir dir;
    std::string crl_path;
    unsigned char ca_sha1[20];
};

// The relay as the SIC client in front of "openssl s_client".
TEST_F(SslcaRelayTest, OurServerAgainstTheToolsClient)
{
    const SicFiles &files = SicFiles::get();
    const Row rows[] = {
        {"sslca", 1, 1, Cert::ours, kStrongRow, 0},
        {"sslca_comp", 2, 2, Cert::ours, kStrongRow, 0},
        {"sslca_rc4", 3, 3, Cert::ours, kRc4Row, 0},
        {"asym_sslca", 5, 7, Cert::none, kStrongRow, 0},
        {"sslca", 1, 1, Cert::stranger, kStrongRow, SICAUTH_ERR_SSL},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.method) + (row.tool_cert == Cert::stranger ? " stranger" : ""));
        DefsPtr defs = defs_of(row.server_scheme, true, true, dir, crl_path);
        ASSERT_TRUE(defs);
        if (SicAuthHandler *slot = sic_get_auth_handler(handle, row.method)) {
            sic_set_auth_handler_server_opaque(slot, defs.get());
        } else {
            ASSERT_EQ(sic_add_auth_handler(handle, row.method, auth_sslca_srv_handler,
                                           auth_sslca_clnt_handler, defs.get(), defs.get()),
                      0);
        }
        sic_set_auth_handler_save_opaque(sic_get_auth_handler(handle, row.method),
                                         check_if_sslca_auth_and_save_opaque);
        PM_policy_delete_rules(sic_get_policy(handle));
        add_rule(handle, PM_INBOUND, {row.method});
        report = Report{};

        // The SIC handshake up to the method's first message.
        const int fd = connect_client();
        RelayReader in = reader(fd);
        write_all(fd, hello(files.sic_name, files.two_name));
        EXPECT_EQ(in.take_int(), 0x59000000u);
        EXPECT_EQ(in.take_sized(), files.two_name + '\0');
        ASSERT_EQ(in.take_int(), 1u);
        ASSERT_EQ(in.take_sized(), row.method + std::string(1, '\0'));
        write_all(fd, wire_text(row.method));

        // The clear CA messages.
        write_all(fd, asym(row) ? relay_ca_cert_req() : relay_ca_list(files.ca_der));
        const std::string answer = in.take_sized();
        if (asym(row)) {
            EXPECT_TRUE(relay_has_token(answer, "sslca_server_ca_cert"));
            EXPECT_TRUE(relay_has_token(
                answer, relay_binary(std::string(files.ca_der.begin(), files.ca_der.end())).name));
        } else {
            EXPECT_TRUE(relay_has_token(answer, "sslca_ca_list_finish"));
        }

        // TLS between our server and the tool.
        std::string cert;
        if (row.tool_cert == Cert::ours)
            cert = " -cert " + files.gw_pem + " -key " + test_key("rsa1024");
        else if (row.tool_cert == Cert::stranger)
            cert = " -cert " + Stranger::get().cert_pem + " -key " + test_key("rsa2048");
        Listener relay;
        ToolPeer tool(dir, "s_client -connect 127.0.0.1:" + std::to_string(relay.port) +
                               " -no_tls1_3 -cipher '" + kWideList + ":@SECLEVEL=0' -CAfile " + files.ca_pem +
                               cert + " -ign_eof");
        const int tls = relay.accept_one();
        ASSERT_GE(tls, 0);
        const auto handshake_done = [&] {
            return tool.output().find("Verify return code") != std::string::npos || report.calls > 0;
        };
        splice(fd, tls, handshake_done);

        if (row.our_error == 0) {
            const std::string out = tool.output();
            const std::string suite = word_after(out, "Cipher is ");
            EXPECT_NE(std::string(row.suites).find(":" + suite + ":"), std::string::npos) << suite;
            EXPECT_NE(out.find("Verify return code: 0 (ok)"), std::string::npos) << out;

            // The revocation exchange inside TLS, through the tool.
            tool.send(relay_crl_req(der_of_pem(files.two_pem)));
            splice(fd, tls,
                   [&] { return relay_has_token(tool.output(), "server_crl_answer") || report.calls; });
            tool.send(relay_crl_answer("client_crl_answer"));
        }
        splice(fd, tls, [&] { return report.calls > 0; });
        EXPECT_EQ(report.error, row.our_error) << report.message;
        close(tls);
        tool.kill_now();
        run_turns(5);
        EXPECT_EQ(defs->references, 1);
    }
}

// How a test drives a run of our client once TLS is up: the relay's
// socket to our client, the socket to the tool, the tool and our client's
// end report.
using AfterTls = std::function<void(int fd, int tls, ToolPeer &tool, ClientEnd &end)>;

// Our client with the row's method, the relay in front of "openssl
// s_server" as the SIC server: the SIC handshake and the clear CA messages
// from the relay, TLS with the tool, until the tool has the client's CRL
// request (or the client ended); then after_tls drives the rest.
void SslcaRelayTest::run_our_client(const Row &row, const AfterTls &after_tls)
{
    const SicFiles &files = SicFiles::get();
    DefsPtr defs = defs_of(row.client_scheme, false, !asym(row), dir, crl_path);
    ASSERT_TRUE(defs);
    if (asym(row))
        sslca_defs_pin_server_ca(defs.get(), ca_sha1);
    SicHandle *client = sic_init(gw_one_name, nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(sic_add_auth_handler(client, row.method, auth_sslca_srv_handler, auth_sslca_clnt_handler,
                                   defs.get(), defs.get()),
              0);
    sic_set_auth_handler_save_opaque(sic_get_auth_handler(client, row.method),
                                     check_if_sslca_auth_and_save_opaque);
    add_rule(client, PM_OUTBOUND, {row.method});

    Listener sic;
    ClientEnd end;
    ASSERT_EQ(sic_client_connect_ei(client, env, htonl(INADDR_LOOPBACK), htons(sic.port),
                                    files.two_name.c_str(), "lea", client_end, &end),
              0);
    const int fd = sic.accept_one();
    ASSERT_GE(fd, 0);
    RelayReader in = reader(fd);

    // The SIC handshake, the relay offering the row's method alone.
    EXPECT_EQ(in.take_int(), 0x59000000u);
    in.take_int(); // the service
    write_all(fd, be32(0x59000000));
    EXPECT_EQ(in.take_sized(), files.sic_name + '\0');
    EXPECT_EQ(in.take_sized(), files.two_name + '\0');
    write_all(fd, wire_text(files.two_name) + be32(1) + wire_text(row.method));
    EXPECT_EQ(in.take_sized(), row.method + std::string(1, '\0'));

    // The clear CA messages.
    const std::string request = in.take_sized();
    EXPECT_TRUE(relay_has_token(request, asym(row) ? "client_ca_cert_req" : "client_ca_list"));
    write_all(fd, asym(row) ? relay_server_ca_cert(files.ca_der) : relay_ca_list_finish());

    // TLS between our client and the tool.
    const std::string cert = row.tool_cert == Cert::stranger
                                 ? " -cert " + Stranger::get().cert_pem + " -key " + test_key("rsa2048")
                                 : " -cert " + files.two_pem + " -key " + test_key("rsa2048");
    const uint16_t port = free_loopback_port();
    ToolPeer tool(dir, "s_server -accept " + std::to_string(port) + " -naccept 1 -no_tls1_3 -cipher '" +
                           kWideList + ":@SECLEVEL=0' -CAfile " + files.ca_pem + cert +
                           (asym(row) ? " -verify 2" : " -Verify 2") + " -ign_eof");
    const int tls = connect_loopback(port);
    ASSERT_GE(tls, 0);
    splice(fd, tls, [&] { return relay_has_token(tool.output(), "client_crl_req") || end.calls > 0; });
    after_tls(fd, tls, tool, end);
    close(tls);
    close(fd);
    tool.kill_now();
    run_turns(5);
    sic_destroy(client);
    EXPECT_EQ(defs->references, 1);
}

// The relay as the SIC server in front of "openssl s_server".
TEST_F(SslcaRelayTest, OurClientAgainstTheToolsServer)
{
    const Row rows[] = {
        {"sslca", 1, 1, Cert::ours, kStrongRow, 0},
        {"sslca_comp", 2, 2, Cert::ours, kStrongRow, 0},
        {"sslca_rc4", 3, 3, Cert::ours, kRc4Row, 0},
        {"asym_sslca", 5, 7, Cert::ours, kStrongRow, 0},
        {"sslca", 1, 1, Cert::stranger, kStrongRow, SICAUTH_ERR_SSL},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.method) + (row.tool_cert == Cert::stranger ? " stranger" : ""));
        run_our_client(row, [&](int fd, int tls, ToolPeer &tool, ClientEnd &end) {
            if (row.our_error == 0) {
                const std::string out = tool.output();
                const std::string suite = word_after(out, "CIPHER is ");
                EXPECT_NE(std::string(row.suites).find(":" + suite + ":"), std::string::npos) << suite;
                // The tool's verdict on our chain: asked for by the full
                // schemes, none from the asymmetric client.
                EXPECT_EQ(out.find("verify error"), std::string::npos) << out;
                if (!asym(row)) {
                    EXPECT_NE(out.find("verify return:1"), std::string::npos) << out;
                }

                // The revocation exchange inside TLS, then the verdict.
                tool.send(relay_crl_answer("server_crl_answer"));
                splice(fd, tls,
                       [&] { return relay_has_token(tool.output(), "client_crl_answer") || end.calls > 0; });
                tool.send(be32(1));
            }
            splice(fd, tls, [&] { return end.calls > 0; });
            EXPECT_EQ(end.error, row.our_error) << end.message;
        });
    }
}

// A server that sends clear bytes where its TLS records belong, once TLS
// is up: the error stays the authentication error, and the client's end
// names the step and what TLS made of the bytes.
TEST_F(SslcaRelayTest, ClearBytesOnceTlsIsUpAreNamedWithTheStep)
{
    const Row row{"sslca", 1, 1, Cert::ours, kStrongRow, 0};
    // The relay writes past the tool's TLS.
    run_our_client(row, [&](int fd, int tls, ToolPeer &, ClientEnd &end) {
        write_all(fd, relay_crl_answer("server_crl_answer"));
        splice(fd, tls, [&] { return end.calls > 0; });
        EXPECT_EQ(end.error, SIC_ERR_AUTHENTICATION) << end.message;
        EXPECT_TRUE(
            end.step.starts_with("auth_sslca_clnt_handler at server answer length: TLS refused what the "
                                 "peer sent: "))
            << end.step;
    });
}

} // namespace
