// The administrator's certificate-file tool run as an administrator would:
// the file it writes as the openssl tool reads it under the password the
// tool prints, the configuration lines it prints, its refusals with their
// messages and statuses, and its warnings.
#include "app/support/daemon_runner.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

#include "support/openssl_sic_ca.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"

namespace {

const std::string kSubject = "/O=Tarnwick-Test/CN=log-server";

// What `openssl pkcs12` makes of the file under the password: its status
// and output (certificates as PEM, the structure's details).
CommandResult OpensslReads(const std::string &p12, const std::string &password, const std::string &what)
{
    return run("openssl pkcs12 -legacy -in " + p12 + " -passin pass:" + password + " -nodes -info " + what +
               " 2>&1");
}

// The PEM blocks of a text, in order.
std::vector<std::string> PemCertificates(const std::string &text)
{
    std::vector<std::string> blocks;
    const std::regex block("-----BEGIN CERTIFICATE-----[^-]*-----END CERTIFICATE-----");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), block); it != std::sregex_iterator(); ++it)
        blocks.push_back(it->str());
    return blocks;
}

std::string ReadText(const std::string &path)
{
    return command_output("cat " + path);
}

class CertFileToolTest : public ::testing::Test {
protected:
    // The password --password-for prints for the SIC name, without its
    // newline; the output must be that line alone, the password the daemon
    // derives.
    std::string PrintedPassword(const std::string &sicName)
    {
        const Outcome printed = RunCertFile(dir.path(), {"--password-for", sicName});
        EXPECT_EQ(printed.status, 0) << printed.err;
        EXPECT_EQ(printed.err, "");
        EXPECT_TRUE(std::regex_match(printed.out, std::regex("[0-9A-F]{8}\n"))) << printed.out;
        // The daemon's own derivation, as the library makes it in this process.
        EXPECT_EQ(printed.out, OpensslSicCa::Password(sicName) + "\n") << sicName;
        return printed.out.substr(0, printed.out.size() - 1);
    }

    // A certificate of the key file with the subject and fixed dates
    // (YYYYMMDDHHMMSSZ) issued by the CA, or with selfSigned one of the
    // CA's own key and name, a CA's, signed by itself: its PEM file.
    std::string Dated(const std::string &file, const std::string &key, const std::string &subject,
                      const std::string &start, const std::string &end, bool selfSigned = false)
    {
        const std::string csr = datedDir.file(file + ".csr"), pem = datedDir.file(file + ".pem");
        const CommandResult made =
            tool_run_cached("openssl req -new -key " + key + " -subj '" + subject + "' -out " + csr +
                            " 2>&1 && openssl ca -batch -notext -config " + caDir.file("ca.cnf") +
                            (selfSigned ? " -selfsign -extensions ca_ext" : "") + " -startdate " + start +
                            " -enddate " + end + " -in " + csr + " -out " + pem + " 2>&1");
        EXPECT_EQ(made.status, 0) << made.out;
        return pem;
    }

    TempDir dir, caDir, datedDir;
    OpensslSicCa ca{caDir};
    const std::string sicName = OpensslSicCa::SicName(kSubject);
};

// The file opens under the printed password as the openssl tool reads it,
// with the key under triple DES and the MAC's iteration count of the
// library's password replacement; it holds the certificate, its key and the
// CA's certificate, is private to its owner, replaces a file there before,
// and the tool prints the SIC name and the CA's fingerprint as openssl
// gives them.
TEST_F(CertFileToolTest, WritesAFileOpensslOpensUnderThePrintedPassword)
{
    const std::string pem = ca.IssuePem("server", kSubject);
    const std::string p12 = dir.write("server.p12", "an older file\n");
    chmod(p12.c_str(), 0644);
    const Outcome made = RunCertFile(
        dir.path(), {"--cert", pem, "--key", caDir.file("server.key"), "--ca", ca.CertPem(), "--out", p12});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.err, "");
    EXPECT_EQ(made.out, "nexal_sic_name = CN=log-server,O=Tarnwick-Test\nnexal_sslca_server_ca_sha1 = " +
                            ca.CaSha1() + "\n");
    struct stat st {};
    ASSERT_EQ(stat(p12.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
        << "a file is left beside it";

    const std::string password = PrintedPassword(sicName);
    const CommandResult read = OpensslReads(p12, password, "");
    ASSERT_EQ(read.status, 0) << read.out;
    EXPECT_NE(read.out.find("MAC: sha1, Iteration 10000"), std::string::npos) << read.out;
    EXPECT_NE(read.out.find("Shrouded Keybag: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 10000"),
              std::string::npos)
        << read.out;
    EXPECT_EQ(PemCertificates(OpensslReads(p12, password, "-clcerts -nokeys").out),
              PemCertificates(ReadText(pem)));
    EXPECT_EQ(PemCertificates(OpensslReads(p12, password, "-cacerts -nokeys").out),
              PemCertificates(ReadText(ca.CertPem())));
    // The key in the file is the certificate's.
    const std::string fileKey =
        command_output("openssl pkcs12 -legacy -in " + p12 + " -passin pass:" + password +
                       " -nodes -nocerts | openssl pkey -pubout");
    const std::string ownKey = command_output("openssl pkey -in " + caDir.file("server.key") + " -pubout");
    EXPECT_EQ(fileKey, ownKey);
    EXPECT_FALSE(fileKey.empty());
    // Another name's password does not open it.
    EXPECT_NE(OpensslReads(p12, PrintedPassword("CN=tarnwick-one,O=Tarnwick-Test"), "").status, 0);
}

// A certificate of an intermediate CA: the CA file holds the chain (root
// first here, and a stray CA), the written file holds the chain in full
// and nothing else, and the fingerprint is the root's, the top of the
// chain.
TEST_F(CertFileToolTest, HoldsTheChainUpToTheRoot)
{
    const TempDir subDir;
    ASSERT_EQ(run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " +
                  subDir.file("sub.key") + " 2>&1")
                  .status,
              0);
    OpensslSicCa sub(subDir, "/O=Tarnwick-Test/CN=Tarnwick-Sub-CA", subDir.file("sub.key"), ca);
    const std::string pem = sub.IssuePem("gateway", "/O=Tarnwick-Test/CN=gw-7");
    // A CA of no part in the chain is left out (it would be trusted as a
    // root by whoever reads the file), with a warning.
    ASSERT_EQ(run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + subDir.file("stray.key") + " -out " +
                  subDir.file("stray.pem") + " -subj /O=Elsewhere/CN=Stray-CA -days 30 2>&1")
                  .status,
              0);
    const std::string chain = dir.write(
        "chain.pem", ReadText(ca.CertPem()) + ReadText(subDir.file("stray.pem")) + ReadText(sub.CertPem()));
    const std::string p12 = dir.file("gw.p12");
    const Outcome made = RunCertFile(
        dir.path(), {"--cert", pem, "--key", subDir.file("gateway.key"), "--ca", chain, "--out", p12});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.err, "nexal_certfile: warning: " + chain +
                            ": \"CN=Stray-CA,O=Elsewhere\" is not in the certificate's chain; left out\n");
    EXPECT_EQ(made.out,
              "nexal_sic_name = CN=gw-7,O=Tarnwick-Test\nnexal_sslca_server_ca_sha1 = " + ca.CaSha1() + "\n");
    const std::string password = PrintedPassword("CN=gw-7,O=Tarnwick-Test");
    EXPECT_EQ(PemCertificates(OpensslReads(p12, password, "-clcerts -nokeys").out),
              PemCertificates(ReadText(pem)));
    EXPECT_EQ(PemCertificates(OpensslReads(p12, password, "-cacerts -nokeys").out),
              PemCertificates(ReadText(sub.CertPem()) + ReadText(ca.CertPem())));
}

// Each refusal names the file and says why, with status 2 for a command
// line or input it cannot use and 1 for a check or write that failed; it
// prints nothing on standard output and leaves no file behind. A FIFO is
// refused at once, not waited on.
TEST_F(CertFileToolTest, RefusesWhatItCannotWriteAndSaysWhy)
{
    const std::string pem = ca.IssuePem("server", kSubject);
    const std::string key = caDir.file("server.key");
    const std::string otherPem = ca.IssuePem("other", "/O=Tarnwick-Test/CN=tarnwick-one");
    const std::string otherKey = caDir.file("other.key");
    const TempDir foreignDir;
    OpensslSicCa foreign(foreignDir, "/O=Elsewhere/CN=Elsewhere-CA");
    const std::string foreignPem = foreign.IssuePem("server", kSubject);
    // A CA of the same name with a key of its own: only the signature tells
    // its certificates from the real CA's.
    const TempDir twinDir;
    OpensslSicCa twin(twinDir, "/O=Tarnwick-Test/CN=Tarnwick-Test-CA");
    const std::string twinPem = twin.IssuePem("server", kSubject);
    // A name the daemon refuses at start-up, and certificates past their
    // end: the tool's own and the CA's (of the same key and name as the
    // CA's, so that it is the issuer the chain reaches).
    const std::string cnAlonePem = ca.IssuePem("alone", "/CN=gw-alone");
    const std::string expiredPem = Dated("expired", key, kSubject, "20200101000000Z", "20200201000000Z");
    const std::string expiredCaPem =
        Dated("old-ca", caDir.file("ca.key"), "/O=Tarnwick-Test/CN=Tarnwick-Test-CA", "20190101000000Z",
              "20200101000000Z", true);
    const std::string cnAlone = "not a SIC name the daemon takes: a CN alone: the library matches names "
                                "without their CN, so it needs more (O=...)\n";
    const std::string encrypted = caDir.file("encrypted.key");
    ASSERT_EQ(
        run("openssl pkey -in " + key + " -aes256 -passout pass:Tw-secret-9 -out " + encrypted + " 2>&1")
            .status,
        0);
    const std::string work = dir.path() + "/work";
    const std::string out = work + "/server.p12";
    const std::string fifo = work + "/fifo.pem";
    const std::string missing = work + "/missing.pem";
    const auto args = [&](const std::string &c, const std::string &k, const std::string &a,
                          const std::string &o) {
        return std::vector<std::string>{"--cert", c, "--key", k, "--ca", a, "--out", o};
    };
    const std::string usage = "usage: nexal_certfile --cert <PEM>";
    const std::string me = "nexal_certfile: ";
    const struct {
        const char *name;
        std::vector<std::string> arguments;
        int status;
        std::string err; // the whole standard error, or its start for the usage
    } cases[] = {
        {"no arguments", {}, 2, usage},
        {"a password on the command line",
         [&] {
             auto a = args(pem, key, ca.CertPem(), out);
             a.insert(a.end(), {"--password", "Tw-secret-9"});
             return a;
         }(),
         2, usage},
        {"an option missing", {"--cert", pem, "--key", key, "--out", out}, 2, usage},
        {"--password-for with a file's options", {"--password-for", sicName, "--out", out}, 2, usage},
        {"no SIC name",
         {"--password-for", "not a name"},
         2,
         me + "\"not a name\": not a SIC name (a distinguished name such as \"CN=name,O=org\")\n"},
        {"a CN alone for --password-for",
         {"--password-for", "CN=gw-alone"},
         1,
         me + "\"CN=gw-alone\": " + cnAlone},
        {"a subject that is a CN alone", args(cnAlonePem, caDir.file("alone.key"), ca.CertPem(), out), 1,
         me + cnAlonePem + ": its subject \"CN=gw-alone\" is " + cnAlone},
        {"an expired certificate", args(expiredPem, key, ca.CertPem(), out), 1,
         me + expiredPem +
             ": \"CN=log-server,O=Tarnwick-Test\" has expired: notBefore=Jan  1 00:00:00 2020 GMT, "
             "notAfter=Feb  1 00:00:00 2020 GMT\n"},
        {"an expired CA certificate", args(pem, key, expiredCaPem, out), 1,
         me + expiredCaPem +
             ": \"CN=Tarnwick-Test-CA,O=Tarnwick-Test\" has expired: notBefore=Jan  1 00:00:00 2019 GMT, "
             "notAfter=Jan  1 00:00:00 2020 GMT\n"},
        {"the key of another certificate", args(pem, otherKey, ca.CertPem(), out), 1,
         me + otherKey + ": not the key of the certificate in " + pem + "\n"},
        {"a certificate of another CA", args(foreignPem, foreignDir.file("server.key"), ca.CertPem(), out), 1,
         me + foreignPem +
             ": not issued by a certificate of the CA file (its issuer: CN=Elsewhere-CA,O=Elsewhere)\n"},
        {"a certificate of a CA of the same name",
         args(twinPem, twinDir.file("server.key"), ca.CertPem(), out), 1,
         me + twinPem +
             ": not issued by a certificate of the CA file (its issuer: "
             "CN=Tarnwick-Test-CA,O=Tarnwick-Test)\n"},
        {"a CA file without the issuer", args(pem, key, otherPem, out), 1,
         me + pem +
             ": not issued by a certificate of the CA file (its issuer: "
             "CN=Tarnwick-Test-CA,O=Tarnwick-Test)\n"},
        {"a missing certificate", args(missing, key, ca.CertPem(), out), 2,
         me + missing + ": No such file or directory\n"},
        {"a missing CA file", args(pem, key, missing, out), 2,
         me + missing + ": No such file or directory\n"},
        {"a directory as the key", args(pem, work, ca.CertPem(), out), 2,
         me + work + ": not a regular file\n"},
        {"a FIFO as the certificate", args(fifo, key, ca.CertPem(), out), 2,
         me + fifo + ": not a regular file\n"},
        {"a FIFO as the CA file", args(pem, key, fifo, out), 2, me + fifo + ": not a regular file\n"},
        {"a key as the certificate", args(key, key, ca.CertPem(), out), 2,
         me + key + ": no PEM certificate in it\n"},
        {"a certificate as the key", args(pem, pem, ca.CertPem(), out), 2,
         me + pem + ": no PEM private key in it\n"},
        {"an encrypted key", args(pem, encrypted, ca.CertPem(), out), 2,
         me + encrypted + ": the key is encrypted; give it unencrypted (openssl pkey -in " + encrypted +
             " -out <new file>, kept private)\n"},
        {"an output in no directory", args(pem, key, ca.CertPem(), work + "/absent/server.p12"), 1,
         me + work + "/absent/server.p12: No such file or directory\n"},
        {"a directory as the output", args(pem, key, ca.CertPem(), work), 1,
         me + work + ": not a regular file; not replaced\n"},
    };
    for (const auto &c : cases) {
        std::filesystem::remove_all(work);
        std::filesystem::create_directory(work);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const auto start = std::chrono::steady_clock::now();
        const Outcome made = RunCertFile(dir.path(), c.arguments);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.name;
        EXPECT_EQ(made.status, c.status) << c.name << ":\n" << made.err;
        if (c.err == usage)
            EXPECT_EQ(made.err.rfind(usage, 0), 0u) << c.name << ":\n" << made.err;
        else
            EXPECT_EQ(made.err, c.err) << c.name;
        EXPECT_EQ(made.out, "") << c.name;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work), {}), 1)
            << c.name << ": a file is left";
    }
}

// What the tool warns of does not stop it: the file is written and the
// configuration lines printed. A certificate not yet valid shows its dates;
// an input file that holds a private key and that group or others may read
// is named once, whichever options name it; a certificate alone that all
// may read draws nothing.
TEST_F(CertFileToolTest, WarnsOfWhatDoesNotStopTheFile)
{
    const std::string pem = ca.IssuePem("server", kSubject);
    const std::string key = caDir.file("server.key");
    const std::string future = Dated("future", key, kSubject, "20990101000000Z", "20991231000000Z");
    const TempDir inputs;
    const auto copy = [&](const std::string &name, const std::string &text, mode_t mode) {
        const std::string path = inputs.write(name, text);
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    };
    const std::string openPem = copy("open.pem", ReadText(pem), 0644);
    const std::string groupKey = copy("group.key", ReadText(key), 0640);
    const std::string othersKey = copy("others.key", ReadText(key), 0604);
    const std::string privateKey = copy("private.key", ReadText(key), 0600);
    const std::string combined = copy("combined.pem", ReadText(pem) + ReadText(key), 0644);
    const std::string privateCombined = copy("private-combined.pem", ReadText(pem) + ReadText(key), 0600);
    const std::string caWithKey =
        copy("ca-with-key.pem", ReadText(ca.CertPem()) + ReadText(caDir.file("ca.key")), 0644);
    const std::string warning = "nexal_certfile: warning: ";
    const std::string readable = " holds a private key and can be read by group or others\n";
    const struct {
        const char *name;
        std::string cert, key, ca;
        std::string err;
    } cases[] = {
        {"a certificate not yet valid", future, key, ca.CertPem(),
         warning + future +
             ": \"CN=log-server,O=Tarnwick-Test\" is not yet valid: notBefore=Jan  1 00:00:00 2099 GMT, "
             "notAfter=Dec 31 00:00:00 2099 GMT\n"},
        {"a certificate all may read, its key private", openPem, privateKey, ca.CertPem(), ""},
        {"a key its group may read", openPem, groupKey, ca.CertPem(), warning + groupKey + readable},
        {"a key others may read, and the CA's key in the CA file", pem, othersKey, caWithKey,
         warning + othersKey + readable + warning + caWithKey + readable},
        {"the key also in the certificate's file", combined, key, ca.CertPem(),
         warning + combined + readable},
        {"the certificate and its key in one file", combined, combined, ca.CertPem(),
         warning + combined + readable},
        {"the certificate and its key in one private file", privateCombined, privateCombined, ca.CertPem(),
         ""},
    };
    const std::string lines =
        "nexal_sic_name = CN=log-server,O=Tarnwick-Test\nnexal_sslca_server_ca_sha1 = " + ca.CaSha1() + "\n";
    for (const auto &c : cases) {
        const std::string p12 = dir.file("server.p12");
        std::filesystem::remove(p12);
        const Outcome made =
            RunCertFile(dir.path(), {"--cert", c.cert, "--key", c.key, "--ca", c.ca, "--out", p12});
        EXPECT_EQ(made.status, 0) << c.name << ":\n" << made.err;
        EXPECT_EQ(made.err, c.err) << c.name;
        EXPECT_EQ(made.out, lines) << c.name;
        EXPECT_TRUE(std::filesystem::is_regular_file(p12)) << c.name;
    }
}

} // namespace
