// The daemon over the log server's authenticated port, run as a user
// would: the built tarnwick2syslog with a configuration file against the
// library's demo log server on loopback, every record forwarded to a real
// rsyslogd. What arrives over the authenticated port must be byte for byte
// what arrives over the clear port.
#include "app/port_run.h"

#include <gtest/gtest.h>
#include <regex>

#include "support/temp_dir.h"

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

class AuthenticatedPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(access(RSYSLOGD_BINARY, X_OK), 0) << RSYSLOGD_BINARY << " is missing: run scripts/setup.sh";
    }
};

} // namespace

TEST_F(AuthenticatedPortTest, RecordsArriveAsOverTheClearPort)
{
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
TEST_F(AuthenticatedPortTest, AFailedHandshakeIsReportedWithItsSicError)
{
    const TempDir localDir, otherDir;
    const struct {
        const char *name;
        std::vector<std::string> server;
        std::string config;
        const char *error; // the SIC error with its text
    } cases[] = {
        {"another SIC name than the server's",
         {"--sic-name", serverName},
         ownName + "nexal_entity_sic_name = cn=other,o=site\n",
         "SIC error 111: .+"},
        // The server offers only "local", which the daemon's identity lacks:
        // it has no shared local directory.
        {"no method in common",
         {"--auth-type", "10", "--local-dir", localDir.path()},
         "",
         "SIC error 119: .+"},
        // The daemon looks for the server's proof file in a directory of
        // its own, where the server never wrote it.
        {"another shared directory than the server's",
         {"--auth-type", "10", "--local-dir", localDir.path()},
         "auth_type = local\nnexal_shared_local_path = " + otherDir.path() + "\n",
         "SIC error 300: SIC Error for lea: authentication methods are not initialized"},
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
        EXPECT_TRUE(std::regex_search(
            run.outcome.out, std::regex("Tarnwick terminated with exit code -7 \\(" + failure + "\\)\n$")))
            << c.name;
    }
}

TEST_F(AuthenticatedPortTest, AnUnknownAuthTypeForTheAuthenticatedPortRefusesToStart)
{
    TempDir dir;
    dir.write("t.conf", "nexal_ip = 127.0.0.1\nauth_type = SSLCA\nsyslog_port = 1514\n");
    const Outcome outcome = RunDaemon(dir.path(), {"-s", "t.conf", "-p", std::to_string(FreeTcpPort())});
    EXPECT_EQ(outcome.status, 255);
    EXPECT_EQ(outcome.err, "Config error: unknown auth_type \"SSLCA\" for the authenticated port.\n");
    EXPECT_NE(outcome.out.find("Tarnwick terminated with exit code -1 (Invalid config option specified)"),
              std::string::npos)
        << outcome.out;
}
