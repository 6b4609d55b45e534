// What the daemon says when a certificate method cannot go on, run as an
// administrator meets it: the demo log server and the daemon each hold a
// certificate file the openssl tool made, and one thing is wrong. The line
// keeps the secure channel's error and its text, and names after it the
// certificate, the file or the directory at fault and why.
#include "app/support/port_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/openssl_sic_ca.h"
#include "support/temp_dir.h"
#include "support/tool_cache.h"

namespace {

// Runs the tool (replayed from the test run's cache where another process
// ran it on the same files).
void Tool(const std::string &command)
{
    const CommandResult r = tool_run_cached(command + " 2>&1");
    EXPECT_EQ(r.status, 0) << command << "\n" << r.out;
}

class CertifiedDiagnosisTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(access(RSYSLOGD_BINARY, X_OK), 0) << RSYSLOGD_BINARY << " is missing: run scripts/setup.sh";
        serverP12 = ca.Issue("server", serverSubject);
        daemonP12 = ca.Issue("daemon", daemonSubject);
    }

    // The identity's PKCS#12 file under the password its SIC name gives:
    // the certificate pem with the key file, and the CA's certificate
    // unless caPem is empty.
    std::string Export(const std::string &name, const std::string &pem, const std::string &key,
                       const std::string &subject, const std::string &caPem) const
    {
        const std::string p12 = files.file(name + ".p12");
        Tool("openssl pkcs12 -export -inkey " + key + " -in " + pem +
             (caPem.empty() ? "" : " -certfile " + caPem) +
             " -passout pass:" + OpensslSicCa::Password(OpensslSicCa::SicName(subject)) +
             " -certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES -macalg sha1 -out " + p12);
        chmod(p12.c_str(), 0600);
        return p12;
    }

    // A file whose certificate the CA issued for 2025 only.
    std::string IssueExpired(const std::string &name, const std::string &subject)
    {
        return IssueDated(name, subject, "20250101000000Z", "20251231000000Z");
    }

    // A file whose certificate the CA issued from start to end.
    std::string IssueDated(const std::string &name, const std::string &subject, const std::string &start,
                           const std::string &end)
    {
        ca.IssuePem(name + "-key", subject);
        const std::string key = files.file(name + "-key.key");
        const std::string csr = files.file(name + ".csr"), pem = files.file(name + ".pem");
        Tool("openssl req -new -key " + key + " -out " + csr + " -subj '" + subject + "'");
        Tool("openssl ca -batch -notext -config " + files.file("ca.cnf") + " -startdate " + start +
             " -enddate " + end + " -in " + csr + " -out " + pem);
        return Export(name, pem, key, subject, ca.CertPem());
    }

    // The log server holds serverP12, the daemon daemonP12; extras set up
    // the daemon's product directory (dir, its run directory).
    DaemonRun Run(const TempDir &dir, const std::string &server, const std::string &daemon,
                  const PortRunExtras &extras) const
    {
        return RunAgainstLogServer(
            dir, {"--auth-type", "8", "--sic-name", serverName, "--sslca-file", server},
            "auth_type = sslca\nnexal_sic_name = " + daemonName + "\nnexal_sslca_file = " + daemon +
                "\nnexal_entity_sic_name = " + serverName + "\n",
            true, extras);
    }

    const std::string serverSubject = "/O=Tarnwick-Test/CN=log-server";
    const std::string daemonSubject = "/O=Tarnwick-Test/CN=tarnwick-one";
    const std::string serverName = OpensslSicCa::SicName(serverSubject);
    const std::string daemonName = OpensslSicCa::SicName(daemonSubject);
    TempDir files;
    OpensslSicCa ca{files};
    std::string serverP12, daemonP12;
};

// Each certificate the daemon cannot take, and a CA list it has nowhere:
// the failure line names which and why, beside the error's own text.
TEST_F(CertifiedDiagnosisTest, ARefusedConnectionNamesTheCertificateOrListAtFault)
{
    const TempDir otherFiles;
    OpensslSicCa other(otherFiles, "/O=Tarnwick-Other/CN=Other-CA");
    const std::string otherServerP12 = other.Issue("server", serverSubject);
    const std::string bareDaemonP12 = Export("daemon-bare", ca.IssuePem("daemon-bare", daemonSubject),
                                             files.file("daemon-bare.key"), daemonSubject, "");
    const std::string expiredServerP12 = IssueExpired("server-expired", serverSubject);
    const std::string expiredDaemonP12 = IssueExpired("daemon-expired", daemonSubject);
    const std::string earlyDaemonP12 =
        IssueDated("daemon-early", daemonSubject, "20370101000000Z", "20371231000000Z");
    const std::string inconsistent =
        "SIC error 301: SIC Error for lea: Certificate chain is inconsistent\\.; "
        "auth_sslca_clnt_handler at TLS up: ";
    const struct {
        const char *what;
        const std::string &server, &daemon;
        bool list;         // the daemon holds the CA's list as conf/ICA.crl
        std::string error; // a pattern of the error, its text and the step's reason; {dir}: the run's
    } rows[] = {
        {"the daemon's file without its CA", serverP12, bareDaemonP12, true,
         inconsistent + "the own certificate file holds no CA certificate"},
        {"the server's certificate of another CA", otherServerP12, daemonP12, true,
         inconsistent + "the server's certificate is issued by CN=Other-CA,O=Tarnwick-Other, the own CA is "
                        "CN=Tarnwick-Test-CA,O=Tarnwick-Test"},
        {"the server's certificate expired", expiredServerP12, daemonP12, true,
         "SIC error 301: SIC Error for lea: Certificate expired\\.; auth_sslca_clnt_handler at TLS up: the "
         "server's certificate CN=log-server,O=Tarnwick-Test expired on 2025-12-31 00:00:00 UTC"},
        {"the daemon's certificate expired", serverP12, expiredDaemonP12, true,
         "SIC error 301: SIC Error for lea: Got alert from peer that the certificate expired; "
         "auth_sslca_clnt_handler at TLS up: the own certificate CN=tarnwick-one,O=Tarnwick-Test expired on "
         "2025-12-31 00:00:00 UTC"},
        {"the daemon's certificate not yet valid", serverP12, earlyDaemonP12, true,
         "SIC error 301: SIC Error for lea: Got alert from peer - bad certificate \\(maybe clock "
         "synchronization "
         "issue\\); auth_sslca_clnt_handler at TLS up: the own certificate CN=tarnwick-one,O=Tarnwick-Test "
         "is "
         "valid only from 2037-01-01 00:00:00 UTC"},
        // The log server has no list either: it has none to send.
        {"no list of the CA", serverP12, daemonP12, false,
         "SIC error 325: SIC Error for lea: Could not retrieve CRL\\.; auth_sslca_clnt_handler at answer "
         "sent: "
         "no revocation list of CN=Tarnwick-Test-CA,O=Tarnwick-Test: {dir}/conf/ICA\\.crl: missing; "
         "{dir}/ICA_Tarnwick-Test_[0-9a-f]{6}\\.crl: missing; the server sent none in the exchange"},
    };
    for (const auto &row : rows) {
        const TempDir dir;
        std::string error = row.error;
        for (size_t at; (at = error.find("{dir}")) != std::string::npos;)
            error.replace(at, 5, dir.path());
        const DaemonRun run =
            Run(dir, row.server, row.daemon, ProductDirectoryExtras(dir, row.list ? ca.Crl() : ""));
        ExpectRefusedBySecureChannel(run, error, row.what);
    }
}

// A session store the daemon cannot keep is said once at start-up, with
// the directory and why, and the records still arrive.
TEST_F(CertifiedDiagnosisTest, AStoreThatCannotBeKeptIsSaidOnceAtStartUp)
{
    const struct {
        const char *what;
        bool file; // database is a regular file; else there is none
        const char *why;
    } rows[] = {
        {"no database directory", false, "missing"},
        {"database a file", true, "not a directory"},
    };
    for (const auto &row : rows) {
        const TempDir dir;
        PortRunExtras extras;
        extras.environment = {"FWDIR=" + dir.path()};
        const std::string crl = ca.Crl();
        extras.beforeDaemon = [&dir, &row, crl] {
            std::filesystem::create_directory(dir.file("conf"));
            std::filesystem::copy_file(crl, dir.file("conf/ICA.crl"));
            if (row.file)
                dir.write("database", "");
        };
        const DaemonRun run = Run(dir, serverP12, daemonP12, extras);
        EXPECT_EQ(run.outcome.status, 0) << row.what << ":\n" << run.outcome.out << run.server;
        EXPECT_FALSE(run.lines.empty()) << row.what;
        EXPECT_EQ(run.outcome.err,
                  "Config warning: auth_type sslca keeps no TLS sessions: the session store's "
                  "directory " +
                      dir.file("database") + ": " + row.why +
                      "; every connection to the log server makes a full handshake.\n")
            << row.what;
    }
}

} // namespace
