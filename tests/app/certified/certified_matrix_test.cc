// The daemon over the log server's authenticated port with each
// certificate method, both ends holding certificates of one CA made by the
// openssl tool: every method carries the records byte for byte as the clear
// port does, and a server certificate the daemon must not trust ends the
// run with the secure channel's error.
#include "app/support/port_run.h"

#include <gtest/gtest.h>

#include "cert/dn/fwdn.h"
#include "support/openssl_sic_ca.h"
#include "support/temp_dir.h"

namespace {

class CertifiedMatrixTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every case runs the daemon through RunAgainstLogServer, which
        // starts rsyslogd; skipped before the certificates are made.
        SKIP_WITHOUT_RSYSLOGD();
        serverP12 = ca.Issue("server", "/O=Tarnwick-Test/CN=log-server", serverName);
        daemonP12 = ca.Issue("daemon", "/O=Tarnwick-Test/CN=tarnwick-one", daemonName);
    }

    // The log server offers the method (its number) on its authenticated
    // port as serverName with the identity file p12; the daemon asks for
    // the method by name with its own certificate and names the server.
    DaemonRun RunMethod(const char *method, int type, const std::string &p12) const
    {
        const TempDir dir;
        return RunAgainstLogServer(
            dir, {"--auth-type", std::to_string(type), "--sic-name", serverName, "--sslca-file", p12},
            "auth_type = " + std::string(method) + "\nnexal_sic_name = " + daemonName +
                "\nnexal_sslca_file = " + daemonP12 + "\nnexal_entity_sic_name = " + serverName + "\n",
            true, ProductDirectoryExtras(dir, ca.Crl()));
    }

    TempDir files;
    OpensslSicCa ca{files};
    const std::string serverName = fwDN("CN=log-server,O=Tarnwick-Test").GetStr();
    const std::string daemonName = fwDN("CN=tarnwick-one,O=Tarnwick-Test").GetStr();
    std::string serverP12, daemonP12;
};

TEST_F(CertifiedMatrixTest, EachCertificateMethodCarriesTheRecordsAsTheClearPortDoes)
{
    const TempDir clearDir;
    const DaemonRun clear = RunAgainstLogServer(clearDir, {}, "", false, ProductDirectoryExtras(clearDir));
    ASSERT_EQ(clear.outcome.status, 0) << clear.outcome.out << clear.outcome.err;
    ASSERT_FALSE(clear.lines.empty()) << clear.server;
    const struct {
        const char *method;
        int type;
    } rows[] = {{"sslca_clear", 18}, {"sslca_comp", 11}, {"sslca_rc4", 12}};
    for (const auto &row : rows) {
        const DaemonRun run = RunMethod(row.method, row.type, serverP12);
        EXPECT_EQ(run.outcome.status, 0) << row.method << ":\n"
                                         << run.outcome.out << run.outcome.err << run.server;
        EXPECT_EQ(run.outcome.err, "") << row.method;
        EXPECT_EQ(Comparable(run.outcome.out), Comparable(clear.outcome.out)) << row.method;
        EXPECT_EQ(run.lines, clear.lines) << row.method << "\n" << run.server;
    }
}

// The daemon refuses a log server whose certificate its CA revoked, or
// whose certificate names another identity than the server's SIC name: one
// line names the log server and the SIC error, nothing reaches syslog, and
// the status tells a supervisor.
TEST_F(CertifiedMatrixTest, AServerCertificateTheDaemonMustNotTrustEndsTheRun)
{
    const std::string revokedP12 = ca.Issue("revoked", "/O=Tarnwick-Test/CN=log-server", serverName);
    ca.Revoke("revoked");
    const std::string otherP12 = ca.Issue("other", "/O=Tarnwick-Test/CN=other-server", serverName);
    // The serial as the openssl tool prints it, "serial=<hex>".
    const std::string serial = run("openssl x509 -noout -serial -in " + files.file("revoked.pem")).out;
    ASSERT_EQ(serial.compare(0, 7, "serial="), 0) << serial;
    const std::string revoked =
        "SIC error 323: SIC Error for lea: Certificate revoked\\.; auth_sslca_clnt_handler at "
        "answer sent: the server's certificate CN=log-server,O=Tarnwick-Test \\(serial " +
        serial.substr(7, serial.size() - 8) + "\\) is revoked in /[^ ]*/conf/ICA\\.crl";
    const struct {
        const char *name;
        const std::string &p12;
        std::string error; // the SIC error with its text
    } cases[] = {
        {"revoked certificate", revokedP12, revoked},
        {"certificate of another name", otherP12,
         "SIC error 319: SIC Error for lea: name in the certificate doesn't match host sicname; "
         "auth_sslca_clnt_handler at answer sent: the step failed"},
    };
    for (const auto &c : cases) {
        const DaemonRun run = RunMethod("sslca", 8, c.p12);
        ExpectRefusedBySecureChannel(run, c.error, c.name);
    }
}

} // namespace
