// What the daemon says of the CA's revocation lists, run as an
// administrator meets them: the lists come from the openssl tool's "ca
// -revoke" and "ca -gencrl", in DER or in PEM as the tool writes them. A
// revoked log server's line names its certificate, its serial and the list
// that revokes it; a site list file that is there but refused is said once,
// without debugging, when another list lets the daemon go on.
#include "app/support/port_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "support/openssl_sic_ca.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"

namespace {

class CertifiedListLinesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every case runs the daemon through RunAgainstLogServer or
        // RunDaemonAgainst, which start rsyslogd; skipped before the
        // certificates are made.
        SKIP_WITHOUT_RSYSLOGD();
        daemonP12 = ca.Issue("daemon", "/O=Tarnwick-Test/CN=tarnwick-one", daemonName);
    }

    // The daemon against a log server holding serverP12, its product
    // directory dir with conf/ICA.crl a copy of siteList (none when empty).
    DaemonRun Run(const TempDir &dir, const std::string &serverP12, const std::string &siteList) const
    {
        return RunAgainstLogServer(
            dir, {"--auth-type", "8", "--sic-name", serverName, "--sslca-file", serverP12},
            "auth_type = sslca\nnexal_sic_name = " + daemonName + "\nnexal_sslca_file = " + daemonP12 +
                "\nnexal_entity_sic_name = " + serverName + "\n",
            true, ProductDirectoryExtras(dir, siteList));
    }

    TempDir files;
    OpensslSicCa ca{files};
    const std::string serverName = OpensslSicCa::SicName("/O=Tarnwick-Test/CN=log-server");
    const std::string daemonName = OpensslSicCa::SicName("/O=Tarnwick-Test/CN=tarnwick-one");
    std::string daemonP12;
};

// The list as the tool writes it (PEM) is read and enforced as its DER
// form is; either way the one line names the certificate with the serial
// that "openssl x509 -serial" prints, and the file.
TEST_F(CertifiedListLinesTest, RevokedServerIsNamedWithItsSerialAndTheList)
{
    const std::string revokedP12 = ca.Issue("revoked", "/O=Tarnwick-Test/CN=log-server", serverName);
    ca.Revoke("revoked");
    const CommandResult serial = run("openssl x509 -noout -serial -in " + files.file("revoked.pem"));
    ASSERT_TRUE(std::regex_match(serial.out, std::regex("serial=[0-9A-F]+\n"))) << serial.out;
    const std::string hex = serial.out.substr(7, serial.out.size() - 8);
    const std::string pem = ca.Crl() + ".pem";
    ASSERT_EQ(run("head -c 15 " + pem).out, "-----BEGIN X509");
    for (const std::string &list : {ca.Crl(), pem}) {
        const TempDir dir;
        const DaemonRun refused = Run(dir, revokedP12, list);
        ExpectRefusedBySecureChannel(refused,
                                     "SIC error 323: SIC Error for lea: Certificate revoked\\.; "
                                     "auth_sslca_clnt_handler at answer sent: the server's certificate "
                                     "CN=log-server,O=Tarnwick-Test \\(serial " +
                                         hex + "\\) is revoked in " + dir.path() + "/conf/ICA\\.crl",
                                     list);
    }
}

// A site list file that does not decode, while another list serves: the
// CA's own file in the daemon's NEXALDIR (read when the library starts) or
// the list the log server hands over. The daemon forwards the records and
// says, once, which file it refused and why.
TEST_F(CertifiedListLinesTest, RefusedSiteListIsOneWarningWhileAnotherListServes)
{
    const std::string serverP12 = ca.Issue("server", "/O=Tarnwick-Test/CN=log-server", serverName);
    const std::string garbage = files.write("garbage.crl", "not a revocation list\n");
    // The CA's file: "ICA_", its organisation, "_" and the first six hex
    // digits of the MD5 digest of its name's text, the last RDN first.
    const std::string digest =
        run("printf %s 'CN=Tarnwick-Test-CA,O=Tarnwick-Test' | openssl md5 -r").out.substr(0, 6);
    for (const bool fromServer : {false, true}) {
        SCOPED_TRACE(fromServer ? "the log server's list" : "the daemon's CA file");
        const TempDir dir, server;
        std::filesystem::create_directories(server.file("conf"));
        if (fromServer)
            std::filesystem::copy_file(ca.Crl(), server.file("conf/ICA.crl"));
        else
            std::filesystem::copy_file(ca.Crl(), dir.file("ICA_Tarnwick-Test_" + digest + ".crl"));
        // The log server reads its site list under its own FWDIR.
        const char *before = getenv("FWDIR");
        const std::string saved = before ? before : "";
        setenv("FWDIR", server.path().c_str(), 1);
        int authPort = 0;
        const auto logServer = StartLogServer(
            dir.file("log_server.out"),
            {"--auth-type", "8", "--sic-name", serverName, "--sslca-file", serverP12}, &authPort);
        before ? setenv("FWDIR", saved.c_str(), 1) : unsetenv("FWDIR");
        ASSERT_TRUE(logServer->Listening()) << logServer->Output();
        const DaemonRun forwarded = RunDaemonAgainst(dir, *logServer, authPort,
                                                     "auth_type = sslca\nnexal_sic_name = " + daemonName +
                                                         "\nnexal_sslca_file = " + daemonP12 +
                                                         "\nnexal_entity_sic_name = " + serverName + "\n",
                                                     true, ProductDirectoryExtras(dir, garbage));
        EXPECT_EQ(forwarded.outcome.status, 0)
            << forwarded.outcome.out << forwarded.outcome.err << forwarded.server;
        EXPECT_FALSE(forwarded.lines.empty());
        EXPECT_TRUE(
            std::regex_match(forwarded.outcome.err,
                             std::regex("\\[[^\\]]*\\]\\[[^\\]]*\\] sslca: warning: the site's revocation "
                                        "list " +
                                        dir.path() +
                                        "/conf/ICA\\.crl: does not decode as a revocation list \\(DER "
                                        "or PEM\\); it is not used\n")))
            << forwarded.outcome.err;
    }
}

} // namespace
