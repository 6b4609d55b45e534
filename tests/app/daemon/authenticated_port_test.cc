// The daemon over the log server's authenticated port, run as a user
// would: the built tarnwick2syslog with a configuration file against the
// library's demo log server on loopback, every record forwarded to a real
// rsyslogd. What arrives over the authenticated port must be byte for byte
// what arrives over the clear port.
#include "app/support/man_page_lines.h"
#include "app/support/port_run.h"

#include <sys/stat.h>

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <tuple>
#include <utility>

#include "support/temp_dir.h"
#include "support/text_file.h"

namespace {

const char serverName[] = "cn=server,o=site";
// A daemon with a SIC name of its own asks the server for the entity SIC
// name; without one it asks for the local name.
const std::string ownName = "nexal_sic_name = cn=tarnwick,o=site\n";

// Runs the daemon in a directory of its own (see RunAgainstLogServer)
// with the daemon's options added.
DaemonRun RunInTempDir(const std::vector<std::string> &serverOptions, const std::string &config,
                       bool authenticated, std::vector<std::string> daemonOptions = {})
{
    const TempDir dir;
    PortRunExtras extras;
    extras.daemonOptions = std::move(daemonOptions);
    return RunAgainstLogServer(dir, serverOptions, config, authenticated, extras);
}

TEST(AuthenticatedPortTest, RecordsArriveAsOverTheClearPort)
{
    SKIP_WITHOUT_RSYSLOGD();
    const DaemonRun clear = RunInTempDir({}, "", false);
    ASSERT_EQ(clear.outcome.status, 0) << clear.outcome.out << clear.outcome.err;
    ASSERT_FALSE(clear.lines.empty()) << clear.server;

    const TempDir localDir;
    const std::string local = "auth_type = local\nnexal_shared_local_path = " + localDir.path() + "\n";
    const struct {
        const char *name;
        std::vector<std::string> server;
        std::string config;
    } cases[] = {
        // No auth_type and no SIC name of the log server: the method is
        // "none", and the daemon's connection needs no name of the server.
        {"none by default", {}, ""},
        // Both ends name it.
        {"none by name", {"--auth-type", "none"}, "auth_type = none\n"},
        {"the server's right SIC name",
         {"--sic-name", serverName},
         ownName + "nexal_entity_sic_name = " + serverName + "\n"},
        // Both ends exchange their proof through the directory they share.
        {"local", {"--auth-type", "10", "--local-dir", localDir.path()}, local},
        // A CA pin given as well reaches the library beside the directory.
        {"local beside a CA pin",
         {"--auth-type", "10", "--local-dir", localDir.path()},
         local + "nexal_sslca_server_ca_sha1 = " + std::string(40, 'a') + "\n"},
    };
    for (const auto &c : cases) {
        const DaemonRun run = RunInTempDir(c.server, c.config, true);
        EXPECT_EQ(run.outcome.status, 0) << c.name << ":\n" << run.outcome.out << run.outcome.err;
        EXPECT_EQ(run.outcome.err, "") << c.name;
        EXPECT_EQ(Comparable(run.outcome.out), Comparable(clear.outcome.out)) << c.name;
        EXPECT_EQ(run.lines, clear.lines) << c.name << "\n" << run.server;
    }
}

// A secure channel that refuses the daemon is a failure, not a run that
// ended: one line names the log server and the SIC error, and the status
// tells a supervisor.
TEST(AuthenticatedPortTest, AFailedHandshakeIsReportedWithItsSicError)
{
    SKIP_WITHOUT_RSYSLOGD();
    const TempDir localDir, otherDir;
    const struct {
        const char *name;
        std::vector<std::string> server;
        std::string config;
        std::string error; // the SIC error with its text
    } cases[] = {
        {"another SIC name than the server's",
         {"--sic-name", serverName},
         ownName + "nexal_entity_sic_name = cn=other,o=site\n",
         "SIC error 111: SIC Error for lea: Peer sent wrong DN: cn=server,o=site"},
        // The server offers only "local", which the daemon's identity lacks:
        // it has no shared local directory.
        {"no method in common",
         {"--auth-type", "10", "--local-dir", localDir.path()},
         "",
         "SIC error 119: .+"},
        // The daemon looks for the server's proof file in a directory of
        // its own, where the server never wrote it; the line names the file.
        {"another shared directory than the server's",
         {"--auth-type", "10", "--local-dir", localDir.path()},
         "auth_type = local\nnexal_shared_local_path = " + otherDir.path() + "\n",
         "SIC error 300: SIC Error for lea: authentication methods are not initialized; "
         "auth_local_clnt_handler at server proof: cannot read " +
             otherDir.path() + "/[0-9]+\\.local: No such file or directory"},
    };
    for (const auto &c : cases) {
        const DaemonRun run = RunInTempDir(c.server, c.config, true);
        EXPECT_EQ(run.outcome.status, 249) << c.name;
        EXPECT_TRUE(run.lines.empty()) << c.name;
        const std::string failure =
            std::string("log server 127\\.0\\.0\\.1 port [0-9]+: the secure channel refused "
                        "the connection \\(") +
            c.error + "\\)";
        EXPECT_TRUE(std::regex_match(run.outcome.err, std::regex("Connection to " + failure + "\n")))
            << c.name << ":\n"
            << run.outcome.err;
        EXPECT_TRUE(DaemonPagesQuote(run.outcome.err)) << c.name;
        EXPECT_TRUE(std::regex_search(
            run.outcome.out, std::regex("Tarnwick terminated with exit code -7 \\(" + failure + "\\)\n$")))
            << c.name;
    }
}

// The authenticated port given as nexal_port: the daemon's clear
// connection is answered with a few bytes of the secure channel and closed.
// The line says that no datagram came and which setting to check.
TEST(AuthenticatedPortTest, TheAuthenticatedPortGivenAsTheClearOneIsNamed)
{
    const TempDir localDir;
    const std::vector<std::string> methods[] = {
        {"--auth-type", "none"},
        {"--auth-type", "local", "--local-dir", localDir.path()},
    };
    for (const auto &method : methods) {
        const TempDir dir;
        int authPort = 0;
        const auto server = StartLogServer(dir.file("log_server.out"), method, &authPort);
        ASSERT_TRUE(server->Listening()) << server->Output();
        dir.write("t.conf", "nexal_ip = 127.0.0.1\nnexal_port = " + std::to_string(authPort) +
                                "\nsyslog_port = " + std::to_string(FreeUdpPort()) + "\n");
        const Outcome outcome = RunDaemon(dir.path(), {"-s", "t.conf"}, {"NEXALDIR=" + dir.path()});
        const std::string failure =
            "log server 127.0.0.1 port " + std::to_string(authPort) +
            ": the connection was lost before the log server ended the session, with no datagram heard from "
            "it: check that nexal_port is the log server's clear LEA port";
        EXPECT_EQ(outcome.status, 249) << method[1];
        EXPECT_EQ(outcome.err, "Connection to " + failure + "\n") << method[1];
        EXPECT_EQ(outcome.out, "Tarnwick terminated with exit code -7 (" + failure + ")\n") << method[1];
        EXPECT_TRUE(DaemonPagesQuote(outcome.err)) << method[1];
    }
}

TEST(AuthenticatedPortTest, AnUnknownAuthTypeForTheAuthenticatedPortRefusesToStart)
{
    TempDir dir;
    dir.write("t.conf", "nexal_ip = 127.0.0.1\nauth_type = SSLCA\nsyslog_port = 1514\n");
    const Outcome outcome = RunDaemon(dir.path(), {"-s", "t.conf", "-p", std::to_string(FreeTcpPort())});
    EXPECT_EQ(outcome.status, 255);
    EXPECT_EQ(outcome.err,
              "Config error: unknown auth_type \"SSLCA\" for the authenticated port. auth_type in "
              "t.conf takes none, fwn1, ssl, sslca, asym_sslca, local, sslca_comp, sslca_rc4, "
              "sslca_rc4_comp, asym_sslca_comp, asym_sslca_rc4, asym_sslca_rc4_comp, ssl_clear_nexal, "
              "sslca_clear (case-sensitive: \"sslca\", not \"SSLCA\"): set the one the log server "
              "takes.\n");
    EXPECT_NE(outcome.out.find("Tarnwick terminated with exit code -1 (Invalid config option specified)"),
              std::string::npos)
        << outcome.out;
}

// Puts each end's password, through a password file, into the method's
// keys in the daemon's directory and the log server's, each for the other's
// address (the daemon's for daemonPeer).
void PutPasswords(const std::string &method, const TempDir &daemonDir, const std::string &daemonPassword,
                  const TempDir &serverDir, const std::string &serverPassword,
                  const std::string &daemonPeer = "127.0.0.1")
{
    for (const auto &[dir, password, peer] : {std::tuple{&daemonDir, daemonPassword, daemonPeer},
                                              {&serverDir, serverPassword, std::string("127.0.0.1")}}) {
        const std::string file = dir->write("password", password + "\n");
        chmod(file.c_str(), 0600);
        const Outcome put = RunPutKey(
            dir->path(), {"--dir", dir->path(), "--method", method, "--peer", peer, "--password-file", file});
        ASSERT_EQ(put.status, 0) << put.err;
        std::filesystem::remove(file);
    }
}

// One row of the shared-secret methods: the daemon's name of the method,
// the tool's, the log server's number, the library's line (a pattern) on
// the daemon's standard error when it learns the server's key, if any, and
// the keys file with the member of the peer's record that holds what the
// first contact learnt.
struct SharedSecretMethod {
    const char *daemon;
    const char *putkey;
    int type;
    const char *learnt;
    const char *keys;
    const char *learntMember;
};
const char sslLearnt[] = "FW: Received new control security key from 127\\.0\\.0\\.1";
const SharedSecretMethod sharedSecretMethods[] = {
    {"fwn1", "fwn1", 6, nullptr, "authkeys.C", ":key ("},
    {"ssl", "ssl", 7, sslLearnt, "sslauthkeys.C", ":dhpubkey ("},
    {"ssl_clear_nexal", "ssl", 17, sslLearnt, "sslauthkeys.C", ":dhpubkey ("},
};

// What the daemon printed on its standard error without the library's
// line (a pattern, after its "[pid][time] " stamp), and whether it was there.
std::pair<std::string, bool> WithoutLibraryLine(const std::string &err, const std::string &line)
{
    const std::regex stamped("\\[ *[0-9]+\\]\\[[^\\]]*\\] " + line + "\n");
    std::smatch found;
    if (!std::regex_search(err, found, stamped))
        return {err, false};
    return {found.prefix().str() + found.suffix().str(), true};
}

// Runs the daemon in dir over the method against a log server whose
// library directory is serverDir; a run before it in dir leaves nothing in
// what rsyslogd stores.
DaemonRun RunSharedSecret(const SharedSecretMethod &method, const TempDir &dir, const TempDir &serverDir)
{
    std::filesystem::remove(dir.file("received.log"));
    return RunAgainstLogServer(dir, {"--auth-type", std::to_string(method.type), "--dir", serverDir.path()},
                               "auth_type = " + std::string(method.daemon) + "\n", true);
}

// Both ends hold the same one-time password for each other: the first run
// exchanges the keys and stores what it learnt, the second recognises the
// peer by it.
TEST(AuthenticatedPortTest, SharedSecretMethodsCarryTheRecordsAsTheClearPortDoes)
{
    SKIP_WITHOUT_RSYSLOGD();
    const DaemonRun clear = RunInTempDir({}, "", false);
    ASSERT_EQ(clear.outcome.status, 0) << clear.outcome.out << clear.outcome.err;
    ASSERT_FALSE(clear.lines.empty()) << clear.server;
    for (const auto &method : sharedSecretMethods) {
        const TempDir dir;
        const TempDir serverDir;
        PutPasswords(method.putkey, dir, "Tw-onetime-7", serverDir, "Tw-onetime-7");
        for (const bool first : {true, false}) {
            const DaemonRun run = RunSharedSecret(method, dir, serverDir);
            const std::string name = std::string(method.daemon) + (first ? ", first run" : ", second run");
            EXPECT_EQ(run.outcome.status, 0) << name << ":\n"
                                             << run.outcome.out << run.outcome.err << run.server;
            const auto [err, learnt] =
                WithoutLibraryLine(run.outcome.err, method.learnt ? method.learnt : "");
            EXPECT_EQ(learnt, first && method.learnt) << name << ":\n" << run.outcome.err;
            EXPECT_EQ(err, "") << name;
            EXPECT_EQ(Comparable(run.outcome.out), Comparable(clear.outcome.out)) << name;
            EXPECT_EQ(run.lines, clear.lines) << name << "\n" << run.server;
        }
        for (const TempDir *end : {&dir, &serverDir}) {
            const std::string text = read_text_file(end->file(method.keys));
            EXPECT_NE(text.find(method.learntMember), std::string::npos) << method.daemon << ":\n" << text;
        }
    }
}

// Different passwords on the two ends, or the daemon's put for another
// address than the log server's: the daemon reports the secure channel's
// error on its one line, with what mends it, and forwards nothing.
TEST(AuthenticatedPortTest, SharedSecretMethodsRefuseAPasswordThatDoesNotServe)
{
    SKIP_WITHOUT_RSYSLOGD();
    const std::string differ = "SIC Error for lea: the hmac that peer sent, is not matching hmac that this "
                               "machine has; auth_SSLdh_clnt_handler at hash: the peer's hash did not verify "
                               "under the password put for 127\\.0\\.0\\.1: the two ends hold different "
                               "passwords; nexal_putkey must put the same password on both ends";
    // The log server announces this host's addresses; the command names
    // the first of them.
    const std::string missing =
        "SIC Error for lea: peer name wasn't found in authentication files; {step}: no "
        "password for the peer's address(es)? ([0-9.]+)(, [0-9.]+)*( and [0-9]+ more)? "
        "in {dir}/{file}: put the one the peer was given for this end with "
        "nexal_putkey --method {putkey} --peer \\2";
    const struct {
        const SharedSecretMethod &method;
        const char *daemonPeer;
        const char *serverPassword;
        std::string error;
        const char *step = ""; // {step} of the pattern
    } cases[] = {
        {sharedSecretMethods[0], "127.0.0.1", "Tw-onetime-8",
         "SIC error 311: SIC Error for lea: reveive message from other side, but failed to verify it; "
         "auth_fwn1_clnt_handler at init: the peer's init message did not verify under the shared password "
         "put for 127\\.0\\.0\\.1: nexal_putkey must put the same password on both ends"},
        {sharedSecretMethods[1], "127.0.0.1", "Tw-onetime-8", "SIC error 314: " + differ},
        {sharedSecretMethods[2], "127.0.0.1", "Tw-onetime-8", "SIC error 314: " + differ},
        {sharedSecretMethods[0], "198.51.100.7", "Tw-onetime-7", "SIC error 302: " + missing,
         "auth_fwn1_clnt_handler at check key"},
        {sharedSecretMethods[1], "198.51.100.7", "Tw-onetime-7", "SIC error 302: " + missing,
         "auth_SSLdh_clnt_handler at after addresses"},
        {sharedSecretMethods[2], "198.51.100.7", "Tw-onetime-7", "SIC error 302: " + missing,
         "auth_SSLdh_clnt_handler at after addresses"},
    };
    for (const auto &c : cases) {
        const TempDir dir;
        const TempDir serverDir;
        PutPasswords(c.method.putkey, dir, "Tw-onetime-7", serverDir, c.serverPassword, c.daemonPeer);
        std::string error = c.error;
        for (const auto &[key, value] : {std::pair<std::string, std::string>{"{step}", c.step},
                                         {"{dir}", dir.path()},
                                         {"{file}", c.method.keys},
                                         {"{putkey}", c.method.putkey}})
            if (const size_t at = error.find(key); at != std::string::npos)
                error.replace(at, key.size(), value);
        ExpectRefusedBySecureChannel(RunSharedSecret(c.method, dir, serverDir), error,
                                     std::string(c.method.daemon) + " put for " + c.daemonPeer);
    }
}

// The log server's record of the daemon holds a password again while the
// daemon still holds the key: the daemon's one line says so and what mends
// it.
TEST(AuthenticatedPortTest, Fwn1KeysResetOnTheLogServerAreNamedOnTheOneLine)
{
    SKIP_WITHOUT_RSYSLOGD();
    const SharedSecretMethod &fwn1 = sharedSecretMethods[0];
    const TempDir dir;
    const TempDir serverDir;
    PutPasswords(fwn1.putkey, dir, "Tw-onetime-7", serverDir, "Tw-onetime-7");
    const DaemonRun first = RunSharedSecret(fwn1, dir, serverDir);
    ASSERT_EQ(first.outcome.status, 0) << first.outcome.err << first.server;
    const std::string file = serverDir.write("password", "Tw-onetime-7\n");
    chmod(file.c_str(), 0600);
    const Outcome put = RunPutKey(serverDir.path(), {"--dir", serverDir.path(), "--method", "fwn1", "--peer",
                                                     "127.0.0.1", "--password-file", file});
    ASSERT_EQ(put.status, 0) << put.err;
    ExpectRefusedBySecureChannel(
        RunSharedSecret(fwn1, dir, serverDir),
        "SIC error 312: SIC Error for lea: failed to make a message to send; auth_fwn1_clnt_handler at "
        "challenge: the peer sent an init message instead of a challenge: the control keys were reset on the "
        "other end; nexal_putkey must put the same password on both ends",
        "keys reset");
}

// The library's own line of a refused password stays for -V, beside the
// daemon's line.
TEST(AuthenticatedPortTest, TheLibrarysLineOfARefusedPasswordIsShownWithDebugging)
{
    SKIP_WITHOUT_RSYSLOGD();
    const SharedSecretMethod &fwn1 = sharedSecretMethods[0];
    const TempDir dir;
    const TempDir serverDir;
    PutPasswords(fwn1.putkey, dir, "Tw-onetime-7", serverDir, "Tw-onetime-8");
    PortRunExtras extras;
    extras.daemonOptions = {"-V"};
    const DaemonRun run =
        RunAgainstLogServer(dir, {"--auth-type", std::to_string(fwn1.type), "--dir", serverDir.path()},
                            "auth_type = fwn1\n", true, extras);
    EXPECT_EQ(run.outcome.status, 249);
    EXPECT_TRUE(std::regex_search(
        run.outcome.err,
        std::regex("Failed to install 127\\.0\\.0\\.1's control security key: bad signature")));
    EXPECT_TRUE(std::regex_search(run.outcome.err, std::regex("Connection to log server .*SIC error 311: ")));
}

} // namespace
