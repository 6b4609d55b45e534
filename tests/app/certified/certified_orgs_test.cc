// Two organisations on one authenticated port: the demo log server holds an
// identity of each (its default one and a further one, each with its own
// certificate), and a daemon of each organisation, with its own
// certificate and naming its organisation's log-server identity, is
// answered by that identity and forwards every record to a real rsyslogd
// byte for byte as over the clear port. The certificates come from the
// openssl tool, all of one CA; the organisation name tells the two apart.
#include "app/support/port_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/openssl_sic_ca.h"
#include "support/temp_dir.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// One identity: the name of its files, its subject in the tool's form, and
// the SIC name and PKCS#12 file made for it.
struct Identity {
    std::string file, subject, sicName, p12;
};

class CertifiedOrgsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        files = new TempDir;
        ca = new OpensslSicCa(*files);
        for (Identity *identity : {&serverHarbour, &serverMeadow, &daemonHarbour, &daemonMeadow}) {
            identity->sicName = OpensslSicCa::SicName(identity->subject);
            identity->p12 = ca->Issue(identity->file, identity->subject);
        }
    }
    static void TearDownTestSuite()
    {
        delete ca;
        delete files;
    }

    // The log server on serverDir: the Harbour identity its default one,
    // the Meadow identity a further one, sslca on the authenticated port.
    std::vector<std::string> ServerOptions(int sessions) const
    {
        return {"--auth-type",  "8",
                "--sessions",   std::to_string(sessions),
                "--sic-name",   serverHarbour.sicName,
                "--sslca-file", serverHarbour.p12,
                "--identity",   serverMeadow.sicName + "=" + serverMeadow.p12};
    }

    // The daemon with its identity over sslca, naming the server identity
    // it means to reach; it reads the CA's revocation list from its product
    // directory's conf/ICA.crl.
    static DaemonRun RunDaemonOf(const TempDir &dir, const LogServerProgram &server, int authPort,
                                 const Identity &own, const Identity &serverIdentity)
    {
        const std::string config = "auth_type = sslca\nnexal_sic_name = " + own.sicName +
                                   "\nnexal_sslca_file = " + own.p12 +
                                   "\nnexal_entity_sic_name = " + serverIdentity.sicName + "\n";
        return RunDaemonAgainst(dir, server, authPort, config, true, ProductDirectoryExtras(dir, ca->Crl()));
    }

    static TempDir *files;
    static OpensslSicCa *ca;
    static Identity serverHarbour, serverMeadow, daemonHarbour, daemonMeadow;
};

TempDir *CertifiedOrgsTest::files = nullptr;
OpensslSicCa *CertifiedOrgsTest::ca = nullptr;
// The two server identities differ in their organisation only.
Identity CertifiedOrgsTest::serverHarbour{"server-harbour", "/O=Harbour-Works/CN=log-server", "", ""};
Identity CertifiedOrgsTest::serverMeadow{"server-meadow", "/O=Meadow-Mills/CN=log-server", "", ""};
Identity CertifiedOrgsTest::daemonHarbour{"daemon-harbour", "/O=Harbour-Works/CN=tarnwick-one", "", ""};
Identity CertifiedOrgsTest::daemonMeadow{"daemon-meadow", "/O=Meadow-Mills/CN=tarnwick-two", "", ""};

// Each daemon is answered by its own organisation's identity (the log
// server says as which) and its records arrive as over the clear port.
TEST_F(CertifiedOrgsTest, EachOrganisationReachesItsOwnIdentityOnOnePort)
{
    SKIP_WITHOUT_RSYSLOGD();
    const TempDir clearDir;
    const DaemonRun clear = RunAgainstLogServer(clearDir, {}, "", false);
    ASSERT_EQ(clear.outcome.status, 0) << clear.outcome.out << clear.outcome.err;
    ASSERT_FALSE(clear.lines.empty()) << clear.server;

    const TempDir serverDir;
    int authPort = 0;
    const auto started = StartLogServer(serverDir.file("log_server.out"), ServerOptions(4), &authPort);
    LogServerProgram &server = *started;
    ASSERT_TRUE(server.Listening()) << server.Output();
    struct Row {
        const Identity &daemon, &own;
    };
    for (const Row &row : {Row{daemonHarbour, serverHarbour}, Row{daemonMeadow, serverMeadow}}) {
        const TempDir dir;
        const DaemonRun run = RunDaemonOf(dir, server, authPort, row.daemon, row.own);
        const std::string who = row.daemon.sicName;
        EXPECT_EQ(run.outcome.status, 0) << who << ":\n" << run.outcome.out << run.outcome.err << run.server;
        EXPECT_EQ(run.outcome.err, "") << who;
        EXPECT_EQ(Comparable(run.outcome.out), Comparable(clear.outcome.out)) << who;
        EXPECT_EQ(run.lines, clear.lines) << who << "\n" << run.server;
        EXPECT_THAT(run.server, HasSubstr(" as " + row.own.sicName)) << who;
    }
    // Both daemons' sessions ended: the server exits on its own, having
    // answered no session as the wrong identity (two sessions each).
    EXPECT_EQ(server.Wait(), 0) << server.Output();
    for (const Identity *identity : {&serverHarbour, &serverMeadow})
        EXPECT_EQ(Count(server.Output(), " as " + identity->sicName), 2) << server.Output();
}

// A daemon of one organisation naming the other's identity is answered by
// its own organisation's identity (the server chooses by the client's
// name), whose certificate is not the one it named: the daemon refuses the
// peer, gets no session and forwards nothing.
TEST_F(CertifiedOrgsTest, DaemonNamingTheOtherOrganisationsIdentityGetsNoSession)
{
    SKIP_WITHOUT_RSYSLOGD();
    const TempDir serverDir;
    int authPort = 0;
    const auto started = StartLogServer(serverDir.file("log_server.out"), ServerOptions(2), &authPort);
    LogServerProgram &server = *started;
    ASSERT_TRUE(server.Listening()) << server.Output();
    const TempDir dir;
    const DaemonRun run = RunDaemonOf(dir, server, authPort, daemonHarbour, serverMeadow);
    EXPECT_NE(run.outcome.status, 0) << run.outcome.out;
    EXPECT_THAT(run.outcome.err,
                HasSubstr("the secure channel refused the connection (SIC error 111: SIC Error "
                          "for lea: Peer sent wrong DN: " +
                          serverHarbour.sicName + ")"))
        << run.server;
    EXPECT_TRUE(run.lines.empty());
    EXPECT_THAT(server.Output(), Not(HasSubstr("asks for")));
}

// What the log server refuses on its command line, before it listens.
TEST_F(CertifiedOrgsTest, BadIdentityOptionsAreRefused)
{
    struct Row {
        std::vector<std::string> options;
        std::string error;
    };
    const std::string missing = files->file("missing.p12");
    const Row rows[] = {
        {{"--identity", "log-server.p12"}, "--identity log-server.p12: wants <sic-name>=<file>"},
        {{"--identity", "=" + serverMeadow.p12}, "wants <sic-name>=<file>"},
        {{"--identity", serverMeadow.sicName + "="}, "wants <sic-name>=<file>"},
        {{"--identity", serverMeadow.sicName + "=" + serverMeadow.p12, "--identity",
          serverMeadow.sicName + "=" + serverHarbour.p12},
         "names an identity twice"},
        {{"--identity", serverHarbour.sicName + "=" + serverHarbour.p12, "--sic-name", serverHarbour.sicName},
         "names the identity of --sic-name"},
        {{"--identity", serverMeadow.sicName + "=" + missing},
         "identity " + serverMeadow.sicName + " (" + missing + "): cannot open the file"},
        // The Harbour file does not open with the Meadow name's password.
        {{"--identity", serverMeadow.sicName + "=" + serverHarbour.p12},
         "the file does not open with the password its SIC name gives"},
    };
    for (const Row &row : rows) {
        const TempDir dir;
        LogServerProgram server(dir.file("log_server.out"), row.options);
        EXPECT_EQ(server.Wait(), 2) << row.error << "\n" << server.Output();
        EXPECT_THAT(server.Output(), HasSubstr(row.error));
        EXPECT_THAT(server.Output(), Not(HasSubstr("listening")));
    }
}

} // namespace
