// The sslca methods end to end: the server and client handlers of every
// name of the family against each other over loopback TCP, with gateways'
// SIC files, the CA's revocation lists and the session cache in a product
// directory of the test's own. A run that fails records its method error;
// a run that comes back to the channel records none.
#include "auth/sslca/sslca_handlers.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "auth/frame/frame_test_support.h"
#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/sslca/sslca_pair_support.h"
#include "auth/sslca/sslca_session.h"
#include "cert/x509/fwCert.h"
#include "crypto/pk/fwPKobj.h"
#include "runtime/loop/internal/events_backend.h"
#include "runtime/os/os_hvdir.h"
#include "runtime/product/hvfile.h"
#include "runtime/product/internal/hvdir_state.h"
#include "sic/ica/sic_ica.h"
#include "support/captured_lines.h"
#include "support/openssl_ca.h"
#include "trust/crlcache/fwCRLCache.h"
#include "trust/holder/fwKeyHolder.h"
#include "trust/holder/fwRootCA.h"
#include "trust/validate/fwValidationRC.h"

namespace {

// Whether the client's last TLS negotiation resumed a session (-1: none
// seen).
int client_session_hit = -1;

int observing_client(FwConn *conn, void *data, int len)
{
    if (data && len == 0)
        if (_hvxSSL *tls = hvxSSL_fwasyncGetSSL(conn))
            client_session_hit = hvxSSL_session_hit(tls);
    return auth_sslca_clnt_handler(conn, data, len);
}

class SslcaMatrix : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        ASSERT_EQ(sslca_pair_pki().error, "");
        const char *fwdir = getenv("FWDIR");
        saved = fwdir ? std::optional<std::string>(fwdir) : std::nullopt;
        sslca__session_db_close();
        fwCRLCache_Flush();
        // The session store's lock lives in the process's temporary directory.
        set_hv_temp_dir(product.path().c_str());
        hvdir__reset();
        setenv("FWDIR", product.path().c_str(), 1);
        ASSERT_EQ(hvdir_init(nullptr, nullptr), 0);
        std::filesystem::create_directories(product.path() + "/database");
        std::filesystem::create_directories(product.path() + "/conf");
        client_session_hit = -1;
    }
    void TearDown() override
    {
        sslca__session_db_close();
        fwCRLCache_Flush();
        hvdir__reset();
        saved ? setenv("FWDIR", saved->c_str(), 1) : unsetenv("FWDIR");
        FrameTest::TearDown();
    }

    // The peer's name goes into the record once the method runs: its first
    // call only sends or asks for bytes.
    FwConn *start(int fd, MethodRun *run) override
    {
        FwConn *conn = FrameTest::start(fd, run);
        const std::string &peer = static_cast<SslcaPairEnd *>(run)->peer;
        if (conn && !run->ended && !peer.empty())
            FwPeer_set_sicname(conn->sic_peer, peer.c_str());
        return conn;
    }

    // The management copy's path, read by both sides; empty when it cannot
    // be made.
    static std::string management_path()
    {
        fwString path;
        return fwca_get_crl_filename(path) == 0 && path.getstr() ? path.getstr() : "";
    }

    // The CA's list as the management copy.
    void management_crl(const Bytes &der)
    {
        const std::string path = management_path();
        ASSERT_FALSE(path.empty());
        std::ofstream(path, std::ios::binary) << std::string(der.begin(), der.end());
    }

    void remove_management_crl()
    {
        const std::string path = management_path();
        ASSERT_FALSE(path.empty());
        std::filesystem::remove(path);
    }

    // A row's start: no list cached, and the management copy as given
    // (none when list is null).
    void start_row_with(const Bytes *list)
    {
        fwCRLCache_Flush();
        if (list)
            management_crl(*list);
        else
            remove_management_crl();
    }

    struct Outcome {
        SslcaPairEnd client, server;
    };

    // The two ends of a run of the method, each naming the other's gateway.
    static Outcome ends(const SslcaSide &client, const SslcaSide &server, const SslcaMethodRow &method,
                        FwConnHandler client_handler)
    {
        if (!client_handler)
            client_handler = method.clear ? auth_SSLcaclear_clnt_handler : auth_sslca_clnt_handler;
        Outcome o{{{client_handler, client.defs}, server.gw->sic_name},
                  {{method.clear ? auth_SSLcaclear_srv_handler : auth_sslca_srv_handler, server.defs},
                   client.gw ? client.gw->sic_name : ""}};
        o.client.peer_version = o.server.peer_version = 0x50000000;
        EXPECT_NE(client.defs, nullptr);
        EXPECT_NE(server.defs, nullptr);
        return o;
    }

    static void expect_coded(const Outcome &o)
    {
        for (const SslcaPairEnd *end : {&o.client, &o.server}) {
            if (end->returned)
                EXPECT_EQ(end->error, 0) << "a success records no error";
            else
                EXPECT_TRUE((end->error >= 101 && end->error <= 149) ||
                            (end->error >= 300 && end->error <= 329))
                    << end->error << " " << end->message;
        }
    }

    Outcome run(SslcaSide &client, SslcaSide &server, const SslcaMethodRow &method = kSslcaMethods[0],
                FwConnHandler client_handler = nullptr)
    {
        Outcome o = ends(client, server, method, client_handler);
        run_pair(&o.client, &o.server);
        expect_coded(o);
        return o;
    }

    // A run whose server end is a child process with a product directory
    // of its own, as a gateway apart: the revocation-list caches of one
    // process would let each end find the other's list before any
    // exchange. The child's outcome comes back through a pipe. The child's
    // directory is made here: the child ends with _exit, which runs no
    // destructor, so this process removes it.
    Outcome run_apart(SslcaSide &client, SslcaSide &server, const SslcaMethodRow &method = kSslcaMethods[0])
    {
        Outcome o = ends(client, server, method, nullptr);
        const TempDir own;
        int sv[2], result[2];
        if (!tcp_pair(sv) || pipe(result) != 0) {
            ADD_FAILURE() << "no connection";
            return o;
        }
        fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            close(sv[0]);
            close(result[0]);
            T_event__backend_reset();
            env = fwd_env_init();
            setenv("FWDIR", own.path().c_str(), 1);
            hvdir__reset();
            std::filesystem::create_directories(own.path() + "/database");
            std::filesystem::create_directories(own.path() + "/conf");
            fwCRLCache_Flush();
            int outcome[2] = {-1, -1};
            fcntl(sv[1], F_SETFL, O_NONBLOCK);
            if (hvdir_init(nullptr, nullptr) == 0 && start(sv[1], &o.server) &&
                run_until([&] { return o.server.ended; }))
                outcome[0] = o.server.returned, outcome[1] = o.server.error;
            const bool written = write(result[1], outcome, sizeof outcome) == ssize_t(sizeof outcome);
            _exit(written ? 0 : 1);
        }
        close(sv[1]);
        close(result[1]);
        EXPECT_GT(pid, 0);
        if (pid > 0) {
            start(sv[0], &o.client);
            EXPECT_TRUE(run_until([&] { return o.client.ended; }));
            int outcome[2] = {-1, -1};
            EXPECT_EQ(read(result[0], outcome, sizeof outcome), ssize_t(sizeof outcome));
            int status = 0;
            EXPECT_EQ(waitpid(pid, &status, 0), pid);
            o.server.returned = outcome[0] == 1;
            o.server.error = outcome[1];
        }
        close(result[0]);
        expect_coded(o);
        return o;
    }

    static void expect_success(const Outcome &o)
    {
        EXPECT_TRUE(o.client.returned) << o.client.error << " " << o.client.message;
        EXPECT_TRUE(o.server.returned) << o.server.error << " " << o.server.message;
    }

    TempDir product;
    std::optional<std::string> saved;
};

TEST_F(SslcaMatrix, EveryNameAuthenticatesBothWays)
{
    management_crl(sslca_pair_pki().crl_current);
    for (const SslcaMethodRow &method : kSslcaMethods) {
        SCOPED_TRACE(method.name);
        fwCRLCache_Flush();
        SslcaSide client(&sslca_pair_pki().client, method.client_scheme),
            server(&sslca_pair_pki().server, method.server_scheme);
        expect_success(run(client, server, method));
    }
}

TEST_F(SslcaMatrix, RevokedServerIsRefusedByTheClient)
{
    management_crl(sslca_pair_pki().crl_revoking);
    SslcaSide client(&sslca_pair_pki().client, 1), server(&sslca_pair_pki().revoked, 1);
    Outcome o = run(client, server);
    EXPECT_FALSE(o.client.returned);
    EXPECT_EQ(o.client.error, 323);
    EXPECT_THAT(o.client.message, testing::EndsWith(fwValidationRC_GetString(fwVALIDATE_REVOKED)));
}

// A revoked server is named by its subject and its serial as the openssl
// tool prints it, with the list that revokes it: the management copy,
// whether the tool wrote it as DER or as PEM, or the list the server
// handed over in the exchange. The rows run in turn in this one process,
// whose earlier lists stay known: the list a row names is the one of its
// own connection (the peer's it took before its own file), or, when the
// connection read none itself (its file read ahead), the list of the
// certificate's CA noted last. Where the server runs in this process too,
// its reads of its own files come after the client's.
TEST_F(SslcaMatrix, RevokedServerIsNamedWithTheListThatRevokesIt)
{
    const SslcaPairPki &pki = sslca_pair_pki();
    const std::string mgmt = management_path();
    ASSERT_FALSE(mgmt.empty());
    const std::string serial = command_output("openssl x509 -noout -serial -in " + pki.revoked.cert_pem);
    ASSERT_EQ(serial.compare(0, 7, "serial="), 0) << serial;
    const TempDir lists;
    const std::string der = write_file(lists, "revoking.der", pki.crl_revoking);
    const Bytes pem = tool_bytes("crl -inform DER -in " + der + " -outform PEM");
    ASSERT_EQ(std::string(pem.begin(), pem.begin() + 15), "-----BEGIN X509");
    // Another CA that revoked a certificate of the revoked server's serial.
    const TempDir other_dir;
    OpensslCa other(other_dir, "/O=Other Example/CN=Other Log CA");
    other_dir.write("serial", pki.revoked.serial + "\n");
    other.IssueCert("same_serial", std::string(NEXAL_TEST_KEY_DIR) + "/rsa2048.pem",
                    "/CN=other.example.test");
    other.Revoke("same_serial");
    const std::string other_text =
        command_output("openssl crl -inform DER -in " + other.Crl() + " -noout -text");
    ASSERT_NE(other_text.find("Serial Number: " + pki.revoked.serial + "\n"), std::string::npos)
        << other_text;
    const Bytes other_list = read_file(other.Crl());
    const struct {
        const char *what;
        const Bytes *management; // the management copy, if any
        bool read_in_run;        // the client reads it in the run, not when its definitions are made
        const Bytes *server_own; // the server's own list file, if any
        bool apart;              // the server in a process of its own
        std::string origin;
    } rows[] = {
        {"management copy, DER", &pki.crl_revoking, false, nullptr, false, mgmt},
        {"management copy, PEM", &pem, false, nullptr, false, mgmt},
        // The client's own list, older, revokes nothing.
        {"the server's newer list", &pki.crl_current, false, &pki.crl_revoking, true,
         "the server's list in the exchange"},
        // The server's copy of the same list is read after the client's
        // file, and the list taken from the server before is known too:
        // the client's file revokes.
        {"only the client's file, which the server holds too", &pki.crl_newer, true, &pki.crl_newer, false,
         mgmt},
        // The client's file revokes, and the server's newer list, which
        // the check reads, too.
        {"both lists", &pki.crl_revoking, true, &pki.crl_newer, true, "the server's list in the exchange"},
        // Read after the client's list: its serial is the revoked
        // server's, its CA another.
        {"another CA's list in the server's file", &pki.crl_revoking, false, &other_list, false, mgmt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        start_row_with(row.management);
        SslcaSide client(&pki.client, 1), server(&pki.revoked, 1, 0, row.server_own);
        if (row.read_in_run)
            fwCRLCache_Flush();
        Outcome o = row.apart ? run_apart(client, server) : run(client, server);
        EXPECT_EQ(o.client.error, 323) << o.client.message;
        EXPECT_EQ(o.client.step, "auth_sslca_clnt_handler at answer sent: the server's certificate " +
                                     pki.revoked.sic_name + " (serial " +
                                     serial.substr(7, serial.size() - 8) + ") is revoked in " + row.origin);
    }
    remove_management_crl();
}

// The site's list file that is there but refused is said once for the
// connection, as a warning, when another list (the client's own file of
// the CA, or the server's) lets the connection go on; a connection that
// finds no list names the file in its reason instead.
TEST_F(SslcaMatrix, RefusedSiteListIsSaidOnceWhileAnotherListIsTaken)
{
    const SslcaPairPki &pki = sslca_pair_pki();
    const TempDir other_dir;
    const OpensslCa other(other_dir, "/O=Other Example/CN=Other Log CA");
    const std::string mgmt = management_path();
    ASSERT_FALSE(mgmt.empty());
    const std::string garbage = "not a revocation list\n";
    const struct {
        const char *what;
        std::function<void()> mgmt_copy;
        bool other_lists; // the client's CA file and the server's list
        std::string why;  // empty: no warning
    } rows[] = {
        {"no list", [&] { std::ofstream(mgmt) << garbage; }, true,
         "does not decode as a revocation list (DER or PEM)"},
        {"another CA's list", [&] { management_crl(read_file(other.Crl())); }, true,
         "issued by another CA, CN=Other Log CA,O=Other Example"},
        {"a forger's list", [&] { management_crl(pki.crl_forged); }, true, "not signed by the CA"},
        {"no file", [] {}, true, ""},
        {"nothing else either", [&] { std::ofstream(mgmt) << garbage; }, false, ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        fwCRLCache_Flush();
        std::filesystem::remove_all(mgmt);
        row.mgmt_copy();
        SslcaSide client(&pki.client, 1),
            server(&pki.server, 1, 0, row.other_lists ? &pki.crl_current : nullptr);
        if (row.other_lists) {
            fwPKobjPtr<fwCRL> own(
                new fwCRL(pki.crl_current.data(), static_cast<unsigned>(pki.crl_current.size())));
            EXPECT_EQ(fwca_write_crl(own.get(), client.dir.path().c_str()), 0);
        }
        CapturedLines lines(CapturedLines::DebugAndErrors);
        Outcome o = run_apart(client, server);
        EXPECT_EQ(o.client.returned, row.other_lists) << o.client.error << " " << o.client.step;
        const std::string said = "sslca: warning: the site's revocation list " + mgmt + ": " + row.why;
        EXPECT_EQ(lines.count("sslca: warning:"), row.why.empty() ? 0 : 1);
        // An administrator must see it without debugging.
        EXPECT_EQ(lines.admin_count("sslca: warning:"), row.why.empty() ? 0 : 1);
        if (!row.why.empty()) {
            EXPECT_TRUE(lines.has(said + "; it is not used")) << said;
        }
    }
    std::filesystem::remove_all(mgmt);
}

// Without a usable list, none at all or only the forger's (which revokes
// the server, so taking it would give "revoked"), the check finds none: a
// client whose auth flags hold 0x10 goes on, one with 0x0A stops with the
// code and text of that result.
TEST_F(SslcaMatrix, MissingCrlIsForgivenOnlyWhereTheFlagsAllow)
{
    const SslcaMethodRow &lenient = kSslcaMethods[5], &strict = kSslcaMethods[0];
    const struct {
        const char *what;
        const Bytes *list; // the management copy, if any
        const SslcaMethodRow &method;
        int error; // 0: accepted
        int result;
    } rows[] = {
        {"no list, 0x1A", nullptr, lenient, 0, 0},
        {"no list, 0x0A", nullptr, strict, 325, fwVALIDATE_CRL_NOT_RETRIEVED},
        {"forged list, 0x1A", &sslca_pair_pki().crl_forged, lenient, 0, 0},
        {"forged list, 0x0A", &sslca_pair_pki().crl_forged, strict, 325, fwVALIDATE_CRL_NOT_RETRIEVED},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        start_row_with(row.list);
        SslcaSide client(&sslca_pair_pki().client, row.method.client_scheme),
            server(&sslca_pair_pki().server, row.method.server_scheme);
        Outcome o = run(client, server, row.method);
        EXPECT_EQ(o.client.returned, row.error == 0) << o.client.error << " " << o.client.message;
        if (row.error) {
            EXPECT_EQ(o.client.error, row.error);
            EXPECT_THAT(o.client.message, testing::EndsWith(fwValidationRC_GetString(row.result)));
        }
    }
}

// A client that finds no list of the server's CA names, beside the check's
// text, each list file it read and why it gave no list, and what the server
// sent in the exchange (here none: it reads the same files). The CA's file
// in the client's directory is read only when the management copy gave
// nothing.
TEST_F(SslcaMatrix, NoListNamesEachFileReadAndWhatTheServerSent)
{
    const SslcaPairPki &pki = sslca_pair_pki();
    const TempDir other_dir;
    const OpensslCa other(other_dir, "/O=Other Example/CN=Other Log CA");
    const std::string mgmt = management_path();
    ASSERT_FALSE(mgmt.empty());
    // The CA's file: "ICA_", its organisation, "_" and the first six hex
    // digits of the MD5 digest of its name's text (the subject
    // "/CN=Pair Internal CA/O=Example" with its last RDN first).
    const std::string digest = command_output("printf %s 'O=Example,CN=Pair Internal CA' | openssl md5 -r");
    ASSERT_GE(digest.size(), 6u) << digest;
    const std::string ca_file = "ICA_Example_" + digest.substr(0, 6) + ".crl";
    const std::string garbage = "not a revocation list\n";
    const struct {
        const char *what;
        std::function<void()> mgmt_copy; // puts the management copy in place, if any
        bool ca_file_garbage;            // the client's directory holds the CA's file, not a list
        std::string files;               // what the reason says of the files, {ca} the CA's file
    } rows[] = {
        {"no file", [] {}, false, mgmt + ": missing; {ca}: missing"},
        {"a directory", [&] { std::filesystem::create_directory(mgmt); }, false,
         mgmt + ": not a regular file; {ca}: missing"},
        {"no list", [&] { std::ofstream(mgmt) << garbage; }, false,
         mgmt + ": does not decode as a revocation list (DER or PEM); {ca}: missing"},
        {"the CA's file no list", [] {}, true,
         mgmt + ": missing; {ca}: does not decode as a revocation list (DER or PEM)"},
        {"a forger's list", [&] { management_crl(pki.crl_forged); }, false, mgmt + ": not signed by the CA"},
        {"another CA's list", [&] { management_crl(read_file(other.Crl())); }, false,
         mgmt + ": issued by another CA, CN=Other Log CA,O=Other Example"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        fwCRLCache_Flush();
        std::filesystem::remove_all(mgmt);
        row.mgmt_copy();
        SslcaSide client(&pki.client, 1), server(&pki.server, 1);
        const std::string ca_path = client.dir.path() + "/" + ca_file;
        if (row.ca_file_garbage)
            std::ofstream(ca_path) << garbage;
        std::string files = row.files;
        if (size_t at = files.find("{ca}"); at != std::string::npos)
            files.replace(at, 4, ca_path);
        Outcome o = run(client, server);
        EXPECT_EQ(o.client.error, 325) << o.client.message;
        EXPECT_THAT(o.client.message, testing::EndsWith("Could not retrieve CRL."));
        EXPECT_EQ(o.client.step, "auth_sslca_clnt_handler at answer sent: no revocation list of O=Example,"
                                 "CN=Pair Internal CA: " +
                                     files + "; the server sent none in the exchange");
    }
    std::filesystem::remove_all(mgmt);
}

// The side with the older list takes the newer one from its peer and keeps
// it as the CA's file in its directory.
TEST_F(SslcaMatrix, NewerCrlIsHandedAcrossAndWritten)
{
    for (const bool client_newer : {true, false}) {
        SCOPED_TRACE(client_newer ? "client's list newer" : "server's list newer");
        fwCRLCache_Flush();
        const Bytes &c = client_newer ? sslca_pair_pki().crl_newer : sslca_pair_pki().crl_current;
        const Bytes &s = client_newer ? sslca_pair_pki().crl_current : sslca_pair_pki().crl_newer;
        SslcaSide client(&sslca_pair_pki().client, 1, 0, &c), server(&sslca_pair_pki().server, 1, 0, &s);
        expect_success(run_apart(client, server));
        const SslcaSide &older = client_newer ? server : client;
        const std::vector<std::string> files = older.written_crls();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(command_output("openssl crl -inform DER -in " + files[0] + " -noout -lastupdate 2>&1"),
                  "lastUpdate=Dec  1 00:00:00 2026 GMT\n");
        EXPECT_TRUE((client_newer ? client : server).written_crls().empty());
    }
}

// A server whose root under the CA's name is a forger's certificate (the
// same name, another key) finds the forger's list sound and takes it as its
// own; its chain is still the CA's. The list is newer than the client's, so
// the server hands it over in the exchange. It names the client's CA and
// revokes the server: the client neither writes it nor believes it, and
// accepts the server.
TEST_F(SslcaMatrix, ForgedCrlIsIgnored)
{
    const SslcaPairPki &pki = sslca_pair_pki();
    TempDir forger;
    const std::string config = forger.write("req.cnf", "[req]\ndistinguished_name = dn\n[dn]\n");
    const std::string forger_pem = forger.file("forger.pem");
    CommandResult made =
        ::run("openssl req -x509 -new -config " + config + " -key " + std::string(NEXAL_TEST_KEY_DIR) +
              "/ec.pem -subj '/CN=Pair Internal CA/O=Example' -days 3650 -addext "
              "'basicConstraints=critical,CA:TRUE' -out " +
              forger_pem + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.out;
    const Bytes der = tool_bytes("x509 -in " + forger_pem + " -outform DER");

    const SslcaMethodRow &asym = kSslcaMethods[5];
    SslcaSide client(&pki.client, asym.client_scheme, 0, &pki.crl_current);
    SslcaSide server(&pki.server, asym.server_scheme, 0, &pki.crl_forged);
    fwKeyHolder *holder = SSLcaDef_GetKeyHolder(server.defs);
    ASSERT_NE(holder, nullptr);
    fwPKobjPtr<fwCert> cert(new fwCert(der.data(), static_cast<unsigned>(der.size())));
    fwRootCA *ca = holder->CAByDN(cert->Subject());
    ASSERT_NE(ca, nullptr);
    ASSERT_EQ(holder->RemoveCA(ca), 0);
    fwPKobjPtr<fwRootCA> forged(new fwRootCA(nullptr, cert.get(), 0xffff, 4, 255, nullptr, 0, nullptr, -2));
    ASSERT_EQ(holder->AddCA(forged.get()), 0);

    CapturedLines lines(CapturedLines::DebugAndErrors);
    expect_success(run_apart(client, server, asym));
    EXPECT_TRUE(lines.has("sslca_put_crl: crl signature does not verify"))
        << "the forged list was not handed over";
    EXPECT_TRUE(client.written_crls().empty());
}

// The second connection, with definitions made afresh on both sides (so no
// TLS context remembers the first), resumes the session the first stored.
TEST_F(SslcaMatrix, SecondConnectionResumesFromTheSessionCache)
{
    management_crl(sslca_pair_pki().crl_current);
    for (const int expected_hit : {0, 1}) {
        SCOPED_TRACE(expected_hit ? "second connection" : "first connection");
        SslcaSide client(&sslca_pair_pki().client, 1, 1), server(&sslca_pair_pki().server, 1, 1);
        expect_success(run(client, server, kSslcaMethods[0], observing_client));
        EXPECT_EQ(client_session_hit, expected_hit);
    }
    EXPECT_TRUE(std::filesystem::exists(product.path() + "/database/SessionCache_1"));
}

} // namespace
