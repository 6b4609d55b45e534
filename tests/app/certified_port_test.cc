// The daemon over the log server's authenticated port with certified
// identities, run as a user would: a CA, the server's and the daemon's
// certificates (their subjects are their SIC names) and their PKCS#12 files
// are made by the openssl tool, the demo log server holds its certificate,
// the daemon its own, and every record goes on to a real rsyslogd. What
// arrives must be byte for byte what arrives over the clear port.
#include "app/port_run.h"

#include <gtest/gtest.h>
#include <regex>

#include "auth/sslca/internal/sslca_internal.h"
#include "base/util/hvBinBuf.h"
#include "cert/dn/fwdn.h"
#include "support/temp_dir.h"

namespace {

struct Shell {
    int status;
    std::string out;
};

Shell Run(const std::string &command)
{
    Shell result{-1, ""};
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        result.out.append(chunk, got);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A CA of the openssl tool's "ca" command and, per identity, a key, a
// certificate of the CA and a PKCS#12 file under the password the
// identity's SIC name gives, in dir; the CA's revocation list as the
// library reads it (DER).
class Certificates {
public:
    explicit Certificates(const TempDir &dir) : dir_(dir)
    {
        dir_.write("index.txt", "");
        dir_.write("serial", "10\n");
        dir_.write("crlnumber", "01\n");
        dir_.write("ca.cnf",
                   "[ca]\ndefault_ca = test\n[test]\ndatabase = " + dir_.file("index.txt") +
                       "\nnew_certs_dir = " + dir_.path() + "\ncertificate = " + dir_.file("ca.pem") +
                       "\nprivate_key = " + dir_.file("ca.key") + "\nserial = " + dir_.file("serial") +
                       "\ncrlnumber = " + dir_.file("crlnumber") +
                       "\ndefault_md = sha256\ndefault_days = 30\ndefault_crl_days = 30\n"
                       "policy = any\nunique_subject = no\npreserve = yes\n"
                       // The tool issues the subject's RDNs in the policy's
                       // order whatever the request's, so the policy lists
                       // them as a subject "/O=../CN=.." has them: the SIC
                       // name "CN=..,O=.." names the last RDN first.
                       "[any]\norganizationName = optional\ncommonName = supplied\n");
        Expect("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir_.file("ca.key") + " -out " +
               dir_.file("ca.pem") + " -subj /O=Tarnwick-Test/CN=Tarnwick-Test-CA -days 30");
        MakeCrl();
    }

    // Issues a certificate with the subject to the identity file (file.p12),
    // its password derived from sicName; the file's path.
    std::string Issue(const std::string &file, const std::string &subject, const std::string &sicName)
    {
        const std::string key = dir_.file(file + ".key"), csr = dir_.file(file + ".csr"),
                          pem = dir_.file(file + ".pem");
        Expect("openssl req -new -newkey rsa:2048 -nodes -keyout " + key + " -out " + csr + " -subj " +
               subject);
        Expect("openssl ca -batch -notext -config " + dir_.file("ca.cnf") + " -in " + csr + " -out " + pem);
        Expect("openssl pkcs12 -export -inkey " + key + " -in " + pem + " -certfile " + dir_.file("ca.pem") +
               " -passout pass:" + Password(sicName) +
               " -certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES -macalg sha1 -out " + dir_.file(file + ".p12"));
        chmod(dir_.file(file + ".p12").c_str(), 0600);
        return dir_.file(file + ".p12");
    }

    // Revokes the identity's certificate and writes the CA's list anew.
    void Revoke(const std::string &file)
    {
        Expect("openssl ca -batch -config " + dir_.file("ca.cnf") + " -revoke " + dir_.file(file + ".pem"));
        MakeCrl();
    }

    // The CA's current revocation list, DER.
    std::string Crl() const { return dir_.file("ca.crl"); }

    // The CA certificate's SHA-1 fingerprint as the tool prints it
    // (colon-separated upper-case pairs).
    std::string CaSha1() const
    {
        const Shell r = Run("openssl x509 -noout -fingerprint -sha1 -in " + dir_.file("ca.pem"));
        EXPECT_EQ(r.status, 0) << r.out;
        const size_t equals = r.out.find('=');
        const size_t end = r.out.find('\n');
        return equals == std::string::npos ? "" : r.out.substr(equals + 1, end - equals - 1);
    }

    static std::string Password(const std::string &sicName)
    {
        hvBinBuf password;
        EXPECT_EQ(sslca_sic_file_password(sicName.c_str(), "", password), 0) << sicName;
        return reinterpret_cast<const char *>(password.Data());
    }

private:
    void MakeCrl()
    {
        Expect("openssl ca -batch -config " + dir_.file("ca.cnf") + " -gencrl -out " +
               dir_.file("ca.crl.pem"));
        Expect("openssl crl -in " + dir_.file("ca.crl.pem") + " -outform DER -out " + Crl());
    }

    static void Expect(const std::string &command)
    {
        const Shell r = Run(command);
        EXPECT_EQ(r.status, 0) << command << "\n" << r.out;
    }

    const TempDir &dir_;
};

// The SIC name the library reads from a certificate with this subject.
std::string SicName(const char *dn)
{
    return fwDN(dn).GetStr();
}

// Runs the daemon in dir with the product directory there too, over the
// authenticated port or the clear one (see RunAgainstLogServer in
// port_run.h). The daemon reads its CA's revocation list from the product
// directory's conf/ICA.crl: a crl file is copied there first.
DaemonRun RunWithCertificates(const TempDir &dir, const std::vector<std::string> &serverOptions,
                              const std::string &config, bool authenticated, const std::string &crl = "")
{
    PortRunExtras extras;
    extras.environment = {"FWDIR=" + dir.path()};
    if (!crl.empty())
        extras.beforeDaemon = [&] {
            mkdir(dir.file("conf").c_str(), 0700);
            EXPECT_EQ(Run("cp " + crl + " " + dir.file("conf/ICA.crl")).status, 0);
        };
    return RunAgainstLogServer(dir, serverOptions, config, authenticated, extras);
}

// Both ends' identities with certificates of one CA, and what the daemon
// brings over the clear port to compare with.
class CertifiedPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(access(RSYSLOGD_BINARY, X_OK), 0) << RSYSLOGD_BINARY << " is missing: run scripts/setup.sh";
        serverP12 = certificates.Issue("server", "/O=Tarnwick-Test/CN=log-server", serverName);
        daemonP12 = certificates.Issue("daemon", "/O=Tarnwick-Test/CN=tarnwick-one", daemonName);
        // Deriving the passwords set up the library's product directory in
        // this process, which names it in FWDIR; the programs started
        // here must find their own.
        unsetenv("FWDIR");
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
            // The daemon's default method is "none", which it has no name for.
            const std::string method = row.type == 5 ? "" : "auth_type = " + std::string(row.method) + "\n";
            const std::string config = method + "nexal_sic_name = " + daemonName +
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
    Certificates certificates{files};
    const std::string serverName = SicName("CN=log-server,O=Tarnwick-Test");
    const std::string daemonName = SicName("CN=tarnwick-one,O=Tarnwick-Test");
    std::string serverP12, daemonP12;
};

} // namespace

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
    EXPECT_NE(refused.outcome.err.find("sslca_client_read_server_ca_ans: the server's CA certificate is not "
                                       "the pinned one; its fingerprint: "),
              std::string::npos)
        << refused.outcome.err;
    EXPECT_NE(refused.outcome.err.find("(" + sha1 + ")"), std::string::npos) << refused.outcome.err;

    const DaemonRun malformed = runWithPin(sha1.substr(3));
    EXPECT_NE(malformed.outcome.status, 0);
    EXPECT_TRUE(malformed.lines.empty());
    EXPECT_NE(malformed.outcome.err.find("nexal_sslca_server_ca_sha1 \"" + sha1.substr(3) +
                                         "\" is not a SHA-1 fingerprint"),
              std::string::npos)
        << malformed.outcome.err;
}
