// What the daemon says when a certificate method cannot go on, run as an
// administrator meets it: the demo log server and the daemon each hold a
// certificate file the openssl tool made, and one thing is wrong. The line
// keeps the secure channel's error and its text, and names after it the
// certificate, the file or the directory at fault and why.
#include "app/support/port_run.h"
#include "app/support/sic_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/openssl_sic_ca.h"
#include "support/temp_dir.h"

namespace {

class CertifiedDiagnosisTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every case runs the daemon through RunAgainstLogServer, which
        // starts rsyslogd, a refused run too; skipped before the
        // certificates are made.
        SKIP_WITHOUT_RSYSLOGD();
        serverP12 = ca.Issue("server", serverSubject);
        daemonP12 = ca.Issue("daemon", daemonSubject);
    }

    // The log server holds serverP12 over sslca, unless serverOptions give
    // it another method; the daemon daemonP12 (its subject the daemon's SIC
    // name, daemonName unless given); extras set up the daemon's product
    // directory (dir, its run directory).
    DaemonRun Run(const TempDir &dir, const std::string &server, const std::string &daemon,
                  const PortRunExtras &extras, const std::string &ownName = "",
                  const std::vector<std::string> &serverOptions = {}) const
    {
        return RunAgainstLogServer(
            dir,
            serverOptions.empty() ? std::vector<std::string>{"--auth-type", "8", "--sic-name", serverName,
                                                             "--sslca-file", server}
                                  : serverOptions,
            "auth_type = sslca\nnexal_sic_name = " + (ownName.empty() ? daemonName : ownName) +
                "\nnexal_sslca_file = " + daemon + "\nnexal_entity_sic_name = " + serverName + "\n",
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
    const std::string bareDaemonP12 =
        ExportSicFile(files, "daemon-bare", ca.IssuePem("daemon-bare", daemonSubject),
                      files.file("daemon-bare.key"), daemonSubject, "");
    // The CA issued these for 2025 only, and for 2037. The daemon's own
    // expired certificate ends it at start-up (startup_check_test.cc).
    const std::string expiredServerP12 =
        IssueDatedSicFile(ca, files, "server-expired", serverSubject, "20250101000000Z", "20251231000000Z");
    const std::string earlyDaemonP12 =
        IssueDatedSicFile(ca, files, "daemon-early", daemonSubject, "20370101000000Z", "20371231000000Z");
    const std::string inconsistent =
        "SIC error 301: SIC Error for lea: Certificate chain is inconsistent\\.; "
        "auth_sslca_clnt_handler at TLS up: ";
    const struct {
        const char *what;
        const std::string &server, &daemon;
        bool list;                // the daemon holds the CA's list as conf/ICA.crl
        std::string error;        // a pattern of the error, its text and the step's reason; {dir}: the run's
        std::string warning = ""; // the start-up warning before it, if any
        std::string ownName = ""; // the daemon's SIC name, when not daemonName
        std::vector<std::string> serverOptions = {}; // the log server's method, when not sslca
    } rows[] = {
        {"the daemon's file without its CA", serverP12, bareDaemonP12, true,
         inconsistent + "the own certificate file holds no CA certificate"},
        {"the server's certificate of another CA", otherServerP12, daemonP12, true,
         inconsistent + "the server's certificate is issued by CN=Other-CA,O=Tarnwick-Other, the own CA is "
                        "CN=Tarnwick-Test-CA,O=Tarnwick-Test"},
        {"the server's certificate expired", expiredServerP12, daemonP12, true,
         "SIC error 301: SIC Error for lea: Certificate expired\\.; auth_sslca_clnt_handler at TLS up: the "
         "server's certificate CN=log-server,O=Tarnwick-Test expired on 2025-12-31 00:00:00 UTC"},
        // Said at start-up, and the start goes on.
        {"the daemon's certificate not yet valid", serverP12, earlyDaemonP12, true,
         "SIC error 301: SIC Error for lea: Got alert from peer - bad certificate \\(maybe clock "
         "synchronization "
         "issue\\); auth_sslca_clnt_handler at TLS up: the own certificate CN=tarnwick-one,O=Tarnwick-Test "
         "is "
         "valid only from 2037-01-01 00:00:00 UTC",
         "Config warning: nexal_sslca_file '" + earlyDaemonP12 +
             "' in t.conf: the daemon's own certificate CN=tarnwick-one,O=Tarnwick-Test is valid only from "
             "2037-01-01 00:00:00 UTC; until then the log server refuses it: check this host's clock, or "
             "make "
             "the certificate again with an earlier start.\n"},
        // The log server has no list either: it has none to send.
        {"no list of the CA", serverP12, daemonP12, false,
         "SIC error 325: SIC Error for lea: Could not retrieve CRL\\.; auth_sslca_clnt_handler at answer "
         "sent: "
         "no revocation list of CN=Tarnwick-Test-CA,O=Tarnwick-Test: {dir}/conf/ICA\\.crl: missing; "
         "{dir}/ICA_Tarnwick-Test_[0-9a-f]{6}\\.crl: missing; the server sent none in the exchange"},
        // Both ends hold the log server's file: the daemon asks for the
        // log server under its own name.
        {"the same certificate on both ends", serverP12, serverP12, true,
         "SIC error 147: SIC Error for lea: Authentication error; sic_client_handler at negotiate: the "
         "server SIC name asked for, CN=log-server,O=Tarnwick-Test, is this end's own, so the policy takes "
         "the server for this host and denies it: each end needs a certificate of its own, and the "
         "server's subject is the name to ask for",
         "", serverName},
        // The log server runs a method without certificates: it presents
        // the local name in place of a SIC name of its own.
        {"a log server without a certificate method",
         serverP12,
         daemonP12,
         true,
         "SIC error 111: SIC Error for lea: Peer sent wrong DN: local_sic_name; sic_client_handler at server "
         "name: the server presented no SIC name of its own, so it runs a method without certificates and "
         "the two ends run different methods: auth_type must name the server's, and with such a method "
         "nexal_entity_sic_name is left out",
         "",
         "",
         {"--auth-type", "none"}},
    };
    for (const auto &row : rows) {
        const TempDir dir;
        std::string error = row.error;
        for (size_t at; (at = error.find("{dir}")) != std::string::npos;)
            error.replace(at, 5, dir.path());
        DaemonRun run =
            Run(dir, row.server, row.daemon, ProductDirectoryExtras(dir, row.list ? ca.Crl() : ""),
                row.ownName, row.serverOptions);
        EXPECT_EQ(run.outcome.err.substr(0, row.warning.size()), row.warning) << row.what;
        run.outcome.err.erase(0, row.warning.size());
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
