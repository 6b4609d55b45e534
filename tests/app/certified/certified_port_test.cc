// The daemon over the log server's authenticated port with certified
// identities, run as a user would: a CA, the server's and the daemon's
// certificates (their subjects are their SIC names) and their PKCS#12 files
// are made by the openssl tool, the demo log server holds its certificate,
// the daemon its own, and every record goes on to a real rsyslogd. What
// arrives must be byte for byte what arrives over the clear port.
#include "app/support/port_run.h"

#include <algorithm>
#include <regex>

#include <gtest/gtest.h>

#include "support/openssl_sic_ca.h"
#include "support/temp_dir.h"

namespace {

// Runs the daemon in dir with the product directory there too, over the
// authenticated port or the clear one (see RunAgainstLogServer in
// port_run.h); a crl file becomes the daemon's CA revocation list.
DaemonRun RunWithCertificates(const TempDir &dir, const std::vector<std::string> &serverOptions,
                              const std::string &config, bool authenticated, const std::string &crl = "")
{
    return RunAgainstLogServer(dir, serverOptions, config, authenticated, ProductDirectoryExtras(dir, crl));
}

// What the administrator's certificate-file tool made of a certificate
// issued by the CA: the file and the two configuration lines it printed.
struct ToolFile {
    std::string p12;
    std::string lines;
};
ToolFile MakeWithTool(OpensslSicCa &ca, const TempDir &dir, const std::string &name,
                      const std::string &subject)
{
    const std::string pem = ca.IssuePem(name, subject);
    const std::string p12 = dir.file(name + "-tool.p12");
    const Outcome made = RunCertFile(
        dir.path(), {"--cert", pem, "--key", dir.file(name + ".key"), "--ca", ca.CertPem(), "--out", p12});
    EXPECT_EQ(made.status, 0) << made.err;
    return {p12, made.out};
}

// Both ends' identities with certificates of one CA, and what the daemon
// brings over the clear port to compare with.
class CertifiedPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every case runs the daemon through RunAgainstLogServer, which
        // starts rsyslogd; skipped before the certificates are made.
        SKIP_WITHOUT_RSYSLOGD();
        serverP12 = certificates.Issue("server", "/O=Tarnwick-Test/CN=log-server", serverName);
        daemonP12 = certificates.Issue("daemon", "/O=Tarnwick-Test/CN=tarnwick-one", daemonName);
    }

    // Each row: the server offers the method (its number) on its
    // authenticated port with its certificate, the daemon asks for it by
    // name with its own and names the server; the records arrive as over
    // the clear port.
    struct Row {
        const char *method;
        int type;
    };
    void ExpectRecordsAsOverTheClearPort(const std::vector<Row> &rows, const std::string &moreConfig = "")
    {
        const TempDir clearDir;
        const DaemonRun clear = RunWithCertificates(clearDir, {}, "", false);
        ASSERT_EQ(clear.outcome.status, 0) << clear.outcome.out << clear.outcome.err;
        ASSERT_FALSE(clear.lines.empty()) << clear.server;
        for (const Row &row : rows) {
            const TempDir dir;
            const std::vector<std::string> server{"--auth-type", std::to_string(row.type), "--sic-name",
                                                  serverName,    "--sslca-file",           serverP12};
            const std::string config = "auth_type = " + std::string(row.method) +
                                       "\nnexal_sic_name = " + daemonName +
                                       "\nnexal_sslca_file = " + daemonP12 +
                                       "\nnexal_entity_sic_name = " + serverName + "\n" + moreConfig;
            const DaemonRun run = RunWithCertificates(dir, server, config, true, certificates.Crl());
            EXPECT_EQ(run.outcome.status, 0) << row.method << ":\n"
                                             << run.outcome.out << run.outcome.err << run.server;
            EXPECT_EQ(run.outcome.err, "") << row.method;
            EXPECT_EQ(Comparable(run.outcome.out), Comparable(clear.outcome.out)) << row.method;
            EXPECT_EQ(run.lines, clear.lines) << row.method << "\n" << run.server;
        }
    }

    TempDir files;
    OpensslSicCa certificates{files};
    const std::string serverName = OpensslSicCa::SicName("/O=Tarnwick-Test/CN=log-server");
    const std::string daemonName = OpensslSicCa::SicName("/O=Tarnwick-Test/CN=tarnwick-one");
    std::string serverP12, daemonP12;
};

// Identities holding certificates still speak the methods without one.
TEST_F(CertifiedPortTest, MethodsWithoutCertificatesCarryTheRecords)
{
    ExpectRecordsAsOverTheClearPort({{"none", 5}});
}

TEST_F(CertifiedPortTest, CertificateMethodsCarryTheRecords)
{
    ExpectRecordsAsOverTheClearPort({{"sslca", 8}});
}

// The daemon holds no CA of its own for this method: it takes the one the
// server sends only when its fingerprint is the configured one, and names
// the fingerprint of one it refuses in the form the key takes. A value that
// is no fingerprint stops it before it connects.
TEST_F(CertifiedPortTest, AsymmetricCertificateMethodCarriesTheRecords)
{
    const std::string sha1 = certificates.CaSha1();
    ASSERT_EQ(sha1.size(), 59u) << sha1;
    ExpectRecordsAsOverTheClearPort({{"asym_sslca", 9}}, "nexal_sslca_server_ca_sha1 = " + sha1 + "\n");

    const auto runWithPin = [&](const std::string &pin) {
        const TempDir dir;
        return RunWithCertificates(
            dir, {"--auth-type", "9", "--sic-name", serverName, "--sslca-file", serverP12},
            "auth_type = asym_sslca\nnexal_sic_name = " + daemonName + "\nnexal_sslca_file = " + daemonP12 +
                "\nnexal_entity_sic_name = " + serverName + "\nnexal_sslca_server_ca_sha1 = " + pin + "\n",
            true, certificates.Crl());
    };
    const std::string wrong = std::string(sha1, 0, 58) + (sha1.back() == '0' ? "1" : "0");
    const DaemonRun refused = runWithPin(wrong);
    EXPECT_NE(refused.outcome.status, 0);
    EXPECT_TRUE(refused.lines.empty());
    // One line, the daemon's, names the refusal and the fingerprint; the
    // library's own line of it is a debug line.
    EXPECT_EQ(refused.outcome.err.find("sslca_client_read_server_ca_ans:"), std::string::npos)
        << refused.outcome.err;
    EXPECT_EQ(std::count(refused.outcome.err.begin(), refused.outcome.err.end(), '\n'), 1)
        << refused.outcome.err;
    EXPECT_NE(refused.outcome.err.find("the server's CA certificate is not the pinned one (" + sha1 + "))\n"),
              std::string::npos)
        << refused.outcome.err;

    // A mistake of the configuration: the status tells a supervisor that
    // starting again will not mend it.
    const DaemonRun malformed = runWithPin(sha1.substr(3));
    EXPECT_EQ(malformed.outcome.status, 255);
    EXPECT_TRUE(malformed.lines.empty());
    EXPECT_EQ(malformed.outcome.err,
              "Config error: nexal_sslca_server_ca_sha1 '" + sha1.substr(3) +
                  "' in t.conf: not a SHA-1 fingerprint (40 hexadecimal digits, with or "
                  "without a colon between each two).\n");
}

// Both ends hold files the certificate-file tool wrote; the daemon is
// configured with the lines the tool printed for its own file, the
// asymmetric method with the fingerprint the tool printed.
TEST_F(CertifiedPortTest, FilesOfTheCertificateFileToolCarryTheRecords)
{
    const ToolFile server = MakeWithTool(certificates, files, "server-own", "/O=Tarnwick-Test/CN=log-server");
    const ToolFile daemon =
        MakeWithTool(certificates, files, "daemon-own", "/O=Tarnwick-Test/CN=tarnwick-one");
    EXPECT_EQ(server.lines, "nexal_sic_name = " + serverName +
                                "\nnexal_sslca_server_ca_sha1 = " + certificates.CaSha1() + "\n");
    EXPECT_EQ(daemon.lines, "nexal_sic_name = " + daemonName +
                                "\nnexal_sslca_server_ca_sha1 = " + certificates.CaSha1() + "\n");
    serverP12 = server.p12;
    daemonP12 = daemon.p12;
    const std::string pin = daemon.lines.substr(daemon.lines.find('\n') + 1);
    ExpectRecordsAsOverTheClearPort({{"sslca", 8}, {"asym_sslca", 9}}, pin);
}

// An administrator who writes the daemon's file with `openssl pkcs12
// -export` takes the password the tool prints for the SIC name and either
// option set nexal_certfile(1) gives; the server's file is the tool's. The
// default export of the openssl tool (SHA-256 MAC, AES) is not one the
// library reads.
TEST_F(CertifiedPortTest, OpensslFilesUnderThePrintedPasswordCarryTheRecords)
{
    serverP12 = MakeWithTool(certificates, files, "server-own", "/O=Tarnwick-Test/CN=log-server").p12;
    const std::string pem = certificates.IssuePem("daemon-own", "/O=Tarnwick-Test/CN=tarnwick-one");
    const Outcome printed = RunCertFile(files.path(), {"--password-for", daemonName});
    ASSERT_EQ(printed.status, 0) << printed.err;
    ASSERT_TRUE(std::regex_match(printed.out, std::regex("[0-9A-F]{8}\n"))) << printed.out;
    const std::string password = printed.out.substr(0, 8);
    const auto exportWith = [&](const std::string &name, const std::string &options) {
        const std::string p12 = files.file(name + ".p12");
        const CommandResult made = run(
            "openssl pkcs12 -export -in " + pem + " -inkey " + files.file("daemon-own.key") + " -certfile " +
            certificates.CertPem() + " -passout pass:" + password + " " + options + " -out " + p12 + " 2>&1");
        EXPECT_EQ(made.status, 0) << made.out;
        chmod(p12.c_str(), 0600);
        return p12;
    };
    daemonP12 = exportWith("legacy", "-legacy");
    ExpectRecordsAsOverTheClearPort({{"sslca", 8}});
    daemonP12 = exportWith("sha1-3des", "-keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg sha1");
    ExpectRecordsAsOverTheClearPort({{"sslca", 8}});

    const TempDir dir;
    const DaemonRun refused =
        RunWithCertificates(dir, {"--auth-type", "8", "--sic-name", serverName, "--sslca-file", serverP12},
                            "auth_type = sslca\nnexal_sic_name = " + daemonName + "\nnexal_sslca_file = " +
                                exportWith("default", "") + "\nnexal_entity_sic_name = " + serverName + "\n",
                            true, certificates.Crl());
    EXPECT_NE(refused.outcome.status, 0) << refused.outcome.out << refused.outcome.err;
    EXPECT_TRUE(refused.lines.empty());
}

} // namespace
