// What the configured method needs is checked when the daemon starts, before
// its first connection: each certificate file, SIC name, shared directory
// and put-key file the library could not use is refused with one line that
// names it and the reason, and exit status 255, and nothing reaches the log
// server's port. The demo log server checks its own files the same way.
#include "app/support/app_test_support.h"
#include "app/support/daemon_runner.h"
#include "app/support/log_server_program.h"
#include "app/support/man_page_lines.h"
#include "app/support/sic_files.h"
#include "app/support/syslog_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/config/AuthMethods.h"
#include "app/engine/TarnwickEngine.h"
#include "app/errors/LeaException.h"
#include "app/library/NexalLibrary.h"
#include "session/entity/nexal_auth_type.h"
#include "support/openssl_sic_ca.h"
#include "support/temp_dir.h"

namespace {

// A log server's port that accepts nothing: a connection the daemon makes
// waits in its queue, where the test sees it.
class QuietListener {
public:
    QuietListener()
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr *>(&address), length), 0);
        EXPECT_EQ(listen(fd_, 8), 0);
        EXPECT_EQ(getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
    }
    ~QuietListener() { close(fd_); }
    QuietListener(const QuietListener &) = delete;
    QuietListener &operator=(const QuietListener &) = delete;

    int Port() const { return port_; }
    // Whether a connection is waiting to be accepted.
    bool Reached() const
    {
        pollfd waiting{fd_, POLLIN, 0};
        return poll(&waiting, 1, 0) > 0;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

const char invalidOptionOut[] = "Tarnwick terminated with exit code -1 (Invalid config option specified)\n";

class StartupCheckTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        files = new TempDir;
        ca = new OpensslSicCa(*files);
        good = ca->Issue("daemon", "/O=Tarnwick-Test/CN=tarnwick-one");
        // Under the password of another name than the daemon's.
        otherPassword = ca->Issue("other", "/O=Tarnwick-Test/CN=tarnwick-one", sicName + "x");
        // The certificate alone, under the daemon's own password.
        noKey = files->file("nokey.p12");
        const CommandResult r = run("openssl pkcs12 -export -nokeys -in " + files->file("daemon.pem") +
                                    " -passout pass:" + OpensslSicCa::Password(sicName) +
                                    " -certpbe PBE-SHA1-3DES -macalg sha1 -out " + noKey + " 2>&1");
        ASSERT_EQ(r.status, 0) << r.out;
    }
    static void TearDownTestSuite()
    {
        delete ca;
        delete files;
    }

    static inline TempDir *files = nullptr;
    static inline OpensslSicCa *ca = nullptr;
    static inline std::string good, otherPassword, noKey;
    static inline const std::string sicName = OpensslSicCa::SicName("/O=Tarnwick-Test/CN=tarnwick-one");
    static inline const std::string serverName = OpensslSicCa::SicName("/O=Tarnwick-Test/CN=log-server");
    // A fingerprint in the form the openssl tool prints.
    static inline const std::string caSha1 = "0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:00:FF:10:EF";
};

// One refused start-up: the configuration beyond the log server's lines,
// what the case puts into the daemon's directory (its NEXALDIR), and the
// line the daemon writes, where DIR stands for that directory.
struct Refusal {
    const char *name;
    std::string config;
    std::function<void(const TempDir &)> prepare;
    std::string line;
};

std::string Replaced(std::string text, const std::string &dir)
{
    for (size_t at = text.find("DIR"); at != std::string::npos; at = text.find("DIR", at + dir.size()))
        text.replace(at, 3, dir);
    return text;
}

// Makes a directory in the case's directory with the mode (and owner, when
// given).
std::function<void(const TempDir &)> Directory(const std::string &name, mode_t mode, uid_t owner = 0)
{
    return [=](const TempDir &dir) {
        ASSERT_EQ(mkdir(dir.file(name).c_str(), 0700), 0);
        ASSERT_EQ(chmod(dir.file(name).c_str(), mode), 0);
        ASSERT_EQ(chown(dir.file(name).c_str(), owner, owner), 0);
    };
}

std::function<void(const TempDir &)> Fifo(const std::string &name)
{
    return [=](const TempDir &dir) { ASSERT_EQ(mkfifo(dir.file(name).c_str(), 0600), 0); };
}

std::function<void(const TempDir &)> Copy(const std::string &from, const std::string &name, size_t bytes = 0)
{
    return [=](const TempDir &dir) {
        std::filesystem::copy_file(from, dir.file(name));
        if (bytes != 0)
            std::filesystem::resize_file(dir.file(name), bytes);
    };
}

TEST_F(StartupCheckTest, WhatTheMethodNeedsIsRefusedBeforeTheFirstConnection)
{
    const std::string sslca =
        "auth_type = sslca\nnexal_sic_name = " + sicName + "\nnexal_entity_sic_name = " + serverName + "\n";
    const std::string fileIn = "Config error: nexal_sslca_file '";
    const auto certificate = [&](const char *file) { return sslca + "nexal_sslca_file = " + file + "\n"; };
    const auto certificateLine = [&](const char *file, const std::string &why) {
        return fileIn + file + "' (DIR/" + file + ") in t.conf: " + why + ".";
    };
    const std::string cnAlone =
        "a CN alone: the library matches names without their CN, so it needs more (O=...)";
    const std::string local = "auth_type = local\nnexal_shared_local_path = ";
    const std::string putKeyHint = " (nexal_putkey stores the log server's one-time password there).";
    const std::string pin = "nexal_sslca_server_ca_sha1 = " + caSha1 + "\n";
    const std::string longName = "CN=tarnwick-one,O=" + std::string(238, 'o');
    const Refusal rows[] = {
        // The certificate file of the certificate methods.
        {"missing certificate file",
         certificate("missing.p12"),
         {},
         certificateLine("missing.p12", "No such file or directory")},
        {"certificate file a directory", certificate("dir.p12"), Directory("dir.p12", 0700),
         certificateLine("dir.p12", "not a regular file")},
        {"certificate file a FIFO", certificate("fifo.p12"), Fifo("fifo.p12"),
         certificateLine("fifo.p12", "not a regular file")},
        {"certificate file over the cap", certificate("big.p12"), Copy(good, "big.p12", (16 << 20) + 1),
         certificateLine("big.p12", "larger than 16777216 bytes")},
        {"truncated certificate file", certificate("cut.p12"),
         Copy(good, "cut.p12", std::filesystem::file_size(good) / 2),
         certificateLine("cut.p12", "Error decoding PKCS#12 file")},
        {"certificate file not PKCS#12", certificate("text.p12"),
         [](const TempDir &dir) { dir.write("text.p12", "-----BEGIN CERTIFICATE-----\n"); },
         certificateLine("text.p12", "Error decoding PKCS#12 file")},
        {"certificate file under another password", certificate("other.p12"),
         Copy(otherPassword, "other.p12"),
         certificateLine(
             "other.p12",
             "The password you have typed is incorrect. The file's password is the one "
             "its SIC name gives: nexal_certfile --password-for '" +
                 sicName +
                 "' prints it; the file may have been written for another SIC name than nexal_sic_name")},
        // The daemon's own file, read under another SIC name than the one
        // it was written for.
        {"certificate file written for another SIC name",
         "auth_type = sslca\nnexal_sic_name = CN=tarnwick-two,O=Tarnwick-Test\nnexal_entity_sic_name = " +
             serverName + "\nnexal_sslca_file = own.p12\n",
         Copy(good, "own.p12"),
         certificateLine("own.p12",
                         "The password you have typed is incorrect. The file's password is the one its SIC "
                         "name gives: nexal_certfile --password-for 'CN=tarnwick-two,O=Tarnwick-Test' prints "
                         "it; the file may have been written for another SIC name than nexal_sic_name")},
        {"certificate without its key", certificate("nokey.p12"), Copy(noKey, "nokey.p12"),
         certificateLine("nokey.p12", "holds no private key with its certificate")},
        {"certificate file without nexal_sic_name",
         "auth_type = sslca\nnexal_sslca_file = " + good + "\n",
         {},
         "Config error: nexal_sslca_file in t.conf needs nexal_sic_name: the certificate file's password "
         "derives from it."},
        {"certificate method without certificate file",
         sslca,
         {},
         "Config error: auth_type sslca in t.conf needs the daemon's certificate file (nexal_sslca_file)."},
        // What else a method needs of the configuration.
        {"certificate method without the log server's SIC name",
         "auth_type = sslca_clear\nnexal_sic_name = " + sicName + "\nnexal_sslca_file = " + good + "\n",
         {},
         "Config error: auth_type sslca_clear in t.conf needs the log server's SIC name "
         "(nexal_entity_sic_name)."},
        {"asymmetric method without an own SIC name",
         "auth_type = asym_sslca\nnexal_entity_sic_name = " + serverName + "\n" + pin,
         {},
         "Config error: auth_type asym_sslca in t.conf needs the daemon's own SIC name (nexal_sic_name)."},
        {"asymmetric method without the log server's SIC name",
         "auth_type = asym_sslca_rc4\nnexal_sic_name = " + sicName + "\n" + pin,
         {},
         "Config error: auth_type asym_sslca_rc4 in t.conf needs the log server's SIC name "
         "(nexal_entity_sic_name)."},
        {"asymmetric method without the CA's fingerprint",
         "auth_type = asym_sslca\nnexal_sic_name = " + sicName + "\nnexal_entity_sic_name = " + serverName +
             "\n",
         {},
         "Config error: auth_type asym_sslca in t.conf needs the fingerprint of the log server's CA "
         "certificate (nexal_sslca_server_ca_sha1)."},
        {"log server's SIC name without an own one",
         "auth_type = fwn1\nnexal_entity_sic_name = " + serverName + "\n",
         {},
         "Config error: nexal_entity_sic_name in t.conf needs nexal_sic_name: without a name of its own the "
         "daemon cannot ask for the log server by its name."},
        // What the library would refuse only once it starts.
        {"fingerprint that is not one",
         "nexal_sslca_server_ca_sha1 = " + caSha1.substr(3) + "\n",
         {},
         "Config error: nexal_sslca_server_ca_sha1 '" + caSha1.substr(3) +
             "' in t.conf: not a SHA-1 fingerprint (40 hexadecimal digits, with or without a colon between "
             "each two)."},
        {"own SIC name over 255 characters",
         "nexal_sic_name = " + longName + "\n",
         {},
         "Config error: nexal_sic_name '" + longName + "' in t.conf: longer than 255 characters."},
        // The SIC names the secure channel matches peers by.
        {"own SIC name a CN alone",
         "nexal_sic_name = CN=tarnwick-one\n",
         {},
         "Config error: nexal_sic_name 'CN=tarnwick-one' in t.conf: " + cnAlone + "."},
        {"log server's SIC name a CN alone",
         "nexal_entity_sic_name = cn=log-server\n",
         {},
         "Config error: nexal_entity_sic_name 'cn=log-server' in t.conf: " + cnAlone + "."},
        {"SIC name that does not parse",
         "nexal_entity_sic_name = log-server\n",
         {},
         "Config error: nexal_entity_sic_name 'log-server' in t.conf: not a distinguished name."},
        // The directory of the local method, by each of its rules.
        {"shared directory relative without ./", local + "shared\n", Directory("shared", 0700),
         "Config error: nexal_shared_local_path 'shared' in t.conf: a relative path must begin with \"./\" "
         "or "
         "\"../\"."},
        {"shared directory missing",
         local + "DIR/absent\n",
         {},
         "Config error: nexal_shared_local_path 'DIR/absent' in t.conf: No such file or directory."},
        {"shared directory writable by others", local + "DIR/open\n", Directory("open", 0777),
         "Config error: nexal_shared_local_path 'DIR/open' in t.conf: writable by others without the sticky "
         "bit."},
        {"shared directory of another user", local + "DIR/others\n", Directory("others", 0700, 65534),
         "Config error: nexal_shared_local_path 'DIR/others' in t.conf: owned by another user (neither this "
         "user nor root)."},
        {"local method without a shared directory",
         "auth_type = local\n",
         {},
         "Config error: auth_type local in t.conf needs the directory it shares with the log server "
         "(nexal_shared_local_path)."},
        // The put-key files of the shared-secret methods.
        {"put-key file a FIFO", "auth_type = fwn1\n", Fifo("authkeys.C"),
         "Config error: auth_type fwn1 in t.conf needs the put-key file DIR/authkeys.C: not a regular file" +
             putKeyHint},
        {"put-key file a directory", "auth_type = ssl\n", Directory("sslauthkeys.C", 0700),
         "Config error: auth_type ssl in t.conf needs the put-key file DIR/sslauthkeys.C: not a regular "
         "file" +
             putKeyHint},
        {"put-key file missing",
         "auth_type = ssl_clear_nexal\n",
         {},
         "Config error: auth_type ssl_clear_nexal in t.conf needs the put-key file DIR/sslauthkeys.C: No "
         "such "
         "file or directory" +
             putKeyHint},
    };
    for (const Refusal &row : rows) {
        if (std::string(row.name) == "shared directory of another user" && geteuid() != 0)
            continue; // only root can give a directory away
        const TempDir dir;
        const QuietListener logServer;
        if (row.prepare)
            row.prepare(dir);
        dir.write("t.conf", "nexal_ip = 127.0.0.1\nnexal_auth_port = " + std::to_string(logServer.Port()) +
                                "\nsyslog_port = " + std::to_string(FreeUdpPort()) + "\n" +
                                Replaced(row.config, dir.path()));
        const Outcome outcome = RunDaemon(dir.path(), {"-s", "t.conf"}, {"NEXALDIR=" + dir.path()});
        EXPECT_EQ(outcome.status, 255) << row.name << ":\n" << outcome.out << outcome.err;
        EXPECT_EQ(outcome.err, Replaced(row.line, dir.path()) + "\n") << row.name;
        EXPECT_TRUE(DaemonPagesQuote(outcome.err)) << row.name;
        // A certificate file's reasons are quoted one by one below the line.
        if (row.line.rfind(fileIn, 0) == 0 && row.line.find("' (DIR/") != std::string::npos) {
            EXPECT_TRUE(DaemonPagesQuote(row.line.substr(row.line.find(" in t.conf: ") + 12))) << row.name;
        }
        EXPECT_EQ(outcome.out, invalidOptionOut) << row.name;
        EXPECT_FALSE(logServer.Reached()) << row.name;
    }
}

// The certificate file is there but the daemon's user may not read it: the
// line says who the daemon runs as and the owner and mode of what stops it,
// the file or the directory above it; so does the refusal of a put-key file
// it may not read. Root reads every file, so the daemon
// runs as nobody.
TEST_F(StartupCheckTest, AnUnreadableCertificateFileNamesTheUserAndTheOwner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can start the daemon as another user";
    const TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("closed").c_str(), 0700), 0);
    for (const char *file : {"own.p12", "closed/own.p12"}) {
        std::filesystem::copy_file(good, dir.file(file));
        ASSERT_EQ(chmod(dir.file(file).c_str(), 0600), 0);
    }
    // A put-key file as nexal_putkey run by root leaves it.
    dir.write("authkeys.C", "(\n)\n");
    ASSERT_EQ(chmod(dir.file("authkeys.C").c_str(), 0600), 0);
    const std::string user = " The daemon runs as user nobody (uid 65534);";
    const std::string certificate =
        "nexal_auth_port = 1\nnexal_sic_name = " + sicName + "\nnexal_sslca_file = ";
    const struct {
        std::string settings;
        std::string err;
    } rows[] = {
        {certificate + dir.file("own.p12"), "Config error: nexal_sslca_file '" + dir.file("own.p12") +
                                                "' in t.conf: Permission denied." + user +
                                                " the file is owned by root (uid 0), mode 0600."},
        {certificate + dir.file("closed/own.p12"),
         "Config error: nexal_sslca_file '" + dir.file("closed/own.p12") + "' in t.conf: Permission denied." +
             user + " the directory " + dir.file("closed") + " is owned by root (uid 0), mode 0700."},
        {"nexal_auth_port = 1\nauth_type = fwn1",
         "Config error: auth_type fwn1 in t.conf needs the put-key file " + dir.file("authkeys.C") +
             ": Permission denied (nexal_putkey stores the log server's one-time password there)." + user +
             " the file is owned by root (uid 0), mode 0600."},
    };
    for (const auto &row : rows) {
        dir.write("t.conf", "nexal_ip = 127.0.0.1\nsyslog_port = 1\n" + row.settings + "\n");
        ASSERT_EQ(chmod(dir.file("t.conf").c_str(), 0644), 0);
        const Outcome outcome =
            RunDaemon(dir.path(), {"-s", "t.conf"}, {"NEXALDIR=" + dir.path()}, 0, {}, 65534);
        EXPECT_EQ(outcome.status, 255) << row.settings << ":\n" << outcome.out << outcome.err;
        EXPECT_EQ(outcome.err, row.err + "\n");
        EXPECT_TRUE(DaemonPagesQuote(outcome.err)) << row.settings;
    }
}

// The shared-secret methods write their keys beside their put-key file,
// in NEXALDIR: a directory the daemon's user cannot write is refused at
// start-up with the user, the owner and the mode, where the first
// connection would otherwise fail with a SIC error that points at the log
// server. Root writes any directory, so the daemon runs as nobody; a
// directory it owns passes, and the try leaves nothing behind.
TEST_F(StartupCheckTest, ADirectoryTheMethodCannotWriteIsNamedWithItsOwnerAndMode)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can start the daemon as another user";
    const uid_t nobody = 65534;
    const struct {
        const char *method;
        const char *file;
        uid_t owner;
        int status;
    } rows[] = {
        {"fwn1", "authkeys.C", 0, 255},
        {"ssl", "sslauthkeys.C", 0, 255},
        {"ssl_clear_nexal", "sslauthkeys.C", 0, 255},
        {"fwn1", "authkeys.C", nobody, 249},
    };
    for (const auto &row : rows) {
        const TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        const std::string keys = dir.file("keys");
        ASSERT_EQ(mkdir(keys.c_str(), 0755), 0);
        ASSERT_EQ(chown(keys.c_str(), row.owner, row.owner), 0);
        dir.write(std::string("keys/") + row.file, "(\n)\n");
        ASSERT_EQ(chmod((keys + "/" + row.file).c_str(), 0644), 0);
        dir.write("t.conf", "nexal_ip = 127.0.0.1\nsyslog_port = 1\nnexal_auth_port = " +
                                std::to_string(FreeTcpPort()) + "\nauth_type = " + row.method + "\n");
        ASSERT_EQ(chmod(dir.file("t.conf").c_str(), 0644), 0);
        const Outcome outcome = RunDaemon(dir.path(), {"-s", "t.conf"}, {"NEXALDIR=" + keys}, 0, {}, nobody);
        EXPECT_EQ(outcome.status, row.status) << row.method << ":\n" << outcome.out << outcome.err;
        if (row.status == 255) {
            EXPECT_EQ(outcome.err, "Config error: auth_type " + std::string(row.method) +
                                       " in t.conf writes the keys it makes and learns into " + keys +
                                       ", where the daemon cannot create a file: Permission denied. The "
                                       "daemon runs as user nobody (uid 65534); the directory is owned by "
                                       "root (uid 0), mode 0755: make the directory writable by that user, "
                                       "or set NEXALDIR to a directory the daemon can write.\n");
            EXPECT_TRUE(DaemonPagesQuote(outcome.err)) << row.method;
            EXPECT_EQ(outcome.out, invalidOptionOut) << row.method;
        } else {
            EXPECT_EQ(outcome.err.find("Config error"), std::string::npos) << outcome.err;
        }
        // The try made no file that stayed: the put-key file, and what the
        // library itself keeps there on a run that went on.
        for (const auto &entry : std::filesystem::directory_iterator(keys))
            EXPECT_EQ(entry.path().filename().string().find(".check."), std::string::npos) << entry.path();
    }
}

// The daemon's own certificate in the file is checked for its dates at
// start-up, whatever the method (the library opens the file for any): one
// that expired ends the daemon with status 255 and a line that names the
// file, the subject and the end, rather than fail every handshake while a
// supervisor restarts it; one not yet valid is warned of with its start,
// and the start goes on (here to a port that refuses it).
TEST_F(StartupCheckTest, TheOwnCertificateIsCheckedForItsDates)
{
    const std::string subject = "/O=Tarnwick-Test/CN=tarnwick-one";
    const std::string expired =
        IssueDatedSicFile(*ca, *files, "expired", subject, "20250101000000Z", "20251231000000Z");
    const std::string early =
        IssueDatedSicFile(*ca, *files, "early", subject, "20370101000000Z", "20371231000000Z");
    const struct {
        const std::string &file;
        int status;
        std::string err; // what standard error begins with
    } rows[] = {
        {expired, 255,
         "Config error: nexal_sslca_file '" + expired +
             "' in t.conf: the daemon's own certificate CN=tarnwick-one,O=Tarnwick-Test expired on "
             "2025-12-31 "
             "00:00:00 UTC: make the certificate again, and its file with nexal_certfile.\n"},
        {early, 249,
         "Config warning: nexal_sslca_file '" + early +
             "' in t.conf: the daemon's own certificate CN=tarnwick-one,O=Tarnwick-Test is valid only from "
             "2037-01-01 00:00:00 UTC; until then the log server refuses it: check this host's clock, or "
             "make "
             "the certificate again with an earlier start.\nConnection to log server 127.0.0.1 port "},
        {good, 249, "Connection to log server 127.0.0.1 port "},
    };
    for (const auto &row : rows) {
        const TempDir dir;
        dir.write("t.conf", "nexal_ip = 127.0.0.1\nnexal_auth_port = " + std::to_string(FreeTcpPort()) +
                                "\nsyslog_port = " + std::to_string(FreeUdpPort()) +
                                "\nnexal_sic_name = " + sicName + "\nnexal_sslca_file = " + row.file + "\n");
        const Outcome outcome = RunDaemon(dir.path(), {"-s", "t.conf"}, {"NEXALDIR=" + dir.path()});
        EXPECT_EQ(outcome.status, row.status) << row.file << ":\n" << outcome.out << outcome.err;
        EXPECT_EQ(outcome.err.substr(0, row.err.size()), row.err) << row.file << ":\n" << outcome.err;
        if (row.status == 255) {
            EXPECT_EQ(outcome.err, row.err);
        }
        EXPECT_TRUE(DaemonPagesQuote(outcome.err)) << row.file;
    }
}

// Without NEXALDIR, or with one that names nothing, the library looks for
// its files in the working directory, which a path such as ./authkeys.C
// does not name: the refusal says why it looked there and where that was.
// With NEXALDIR the lines say nothing of it (the rows above).
TEST_F(StartupCheckTest, AFileLookedForWithoutNEXALDIRNamesTheWorkingDirectory)
{
    const char *before = getenv("NEXALDIR");
    const std::string saved = before != nullptr ? before : "";
    unsetenv("NEXALDIR");
    // The text with {dir} replaced by the run's directory.
    const auto InRun = [](std::string text, const std::string &dir) {
        for (size_t at; (at = text.find("{dir}")) != std::string::npos;)
            text.replace(at, 5, dir);
        return text;
    };
    const std::string putKeyHint = " (nexal_putkey stores the log server's one-time password there).";
    const std::string looked = ", so the daemon looked in its working directory, {dir}: set NEXALDIR to the "
                               "directory that holds the file";
    const struct {
        std::string config;
        std::string nexalDir; // {dir}: the run's directory; empty: not set
        std::string line;
    } rows[] = {
        {"nexal_auth_port = 1\nauth_type = fwn1\n", "",
         "Config error: auth_type fwn1 in t.conf needs the put-key file ./authkeys.C: No such file or "
         "directory" +
             putKeyHint + " NEXALDIR is not set" + looked + " (nexal_putkey's --dir)."},
        {"nexal_auth_port = 1\nauth_type = ssl\n", "{dir}/absent",
         "Config error: auth_type ssl in t.conf needs the put-key file ./sslauthkeys.C: No such file or "
         "directory" +
             putKeyHint + " NEXALDIR names {dir}/absent, which does not exist" + looked +
             " (nexal_putkey's --dir)."},
        {"nexal_auth_port = 1\nnexal_sic_name = " + sicName + "\nnexal_sslca_file = own.p12\n", "",
         "Config error: nexal_sslca_file 'own.p12' (./own.p12) in t.conf: No such file or directory. "
         "NEXALDIR is "
         "not set" +
             looked + ", or give its absolute path."},
    };
    for (const auto &row : rows) {
        const TempDir dir;
        const std::string path = std::filesystem::canonical(dir.path()).string();
        dir.write("t.conf", "nexal_ip = 127.0.0.1\nsyslog_port = 1\n" + row.config);
        std::vector<std::string> environment;
        if (!row.nexalDir.empty())
            environment.push_back("NEXALDIR=" + InRun(row.nexalDir, path));
        const Outcome outcome = RunDaemon(dir.path(), {"-s", "t.conf"}, environment);
        EXPECT_EQ(outcome.status, 255) << row.line;
        EXPECT_EQ(outcome.err, InRun(row.line, path) + "\n");
        EXPECT_TRUE(DaemonPagesQuote(outcome.err)) << row.line;
    }
    if (before != nullptr)
        setenv("NEXALDIR", saved.c_str(), 1);
}

// The table of needs names each method auth_type takes once, and only
// those: the names the library lists for the daemon, in any order.
TEST(MethodNeedsTable, NamesEachMethodOfTheLibraryOnce)
{
    std::vector<std::string> names;
    for (const Tarnwick::AuthMethod &method : Tarnwick::AuthMethods())
        names.push_back(method.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());

    std::vector<std::string> library;
    std::stringstream list(nexal_auth_type_names());
    for (std::string name; std::getline(list, name, ',');)
        library.push_back(name.substr(name.find_first_not_of(' ')));
    std::sort(library.begin(), library.end());
    EXPECT_EQ(names, library);
}

// The daemon's table, now a view of the library's, keeps each row it held
// when it was written out here: the needs, and the method whose put-key
// file it reads.
TEST(MethodNeedsTable, TheViewKeepsEachRowOfTheDaemonsTable)
{
    const struct {
        const char *name;
        bool certificateFile, sicName, entitySicName, serverCaSha1, sharedDirectory;
        const char *putKeyMethod;
    } rows[] = {
        {"none", false, false, false, false, false, nullptr},
        {"fwn1", false, false, false, false, false, "fwn1"},
        {"ssl", false, false, false, false, false, "ssl"},
        {"sslca", true, true, true, false, false, nullptr},
        {"asym_sslca", false, true, true, true, false, nullptr},
        {"local", false, false, false, false, true, nullptr},
        {"sslca_comp", true, true, true, false, false, nullptr},
        {"sslca_rc4", true, true, true, false, false, nullptr},
        {"sslca_rc4_comp", true, true, true, false, false, nullptr},
        {"asym_sslca_comp", false, true, true, true, false, nullptr},
        {"asym_sslca_rc4", false, true, true, true, false, nullptr},
        {"asym_sslca_rc4_comp", false, true, true, true, false, nullptr},
        {"ssl_clear_nexal", false, false, false, false, false, "ssl"},
        {"sslca_clear", true, true, true, false, false, nullptr},
    };
    const auto methods = Tarnwick::AuthMethods();
    ASSERT_EQ(methods.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); i++) {
        const auto &row = rows[i];
        const Tarnwick::AuthMethod &method = methods[i];
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(method.name, row.name);
        EXPECT_EQ(method.certificateFile, row.certificateFile);
        EXPECT_EQ(method.sicName, row.sicName);
        EXPECT_EQ(method.entitySicName, row.entitySicName);
        EXPECT_EQ(method.serverCaSha1, row.serverCaSha1);
        EXPECT_EQ(method.sharedDirectory, row.sharedDirectory);
        EXPECT_STREQ(method.putKeyMethod, row.putKeyMethod);
        EXPECT_EQ(Tarnwick::FindAuthMethod(row.name), &method);
    }
    EXPECT_EQ(Tarnwick::FindAuthMethod("ssl_clear"), nullptr) << "the library's text is not the daemon's";
}

// The METHODS section of the configuration's manual page gives each method
// of the daemon's table, in entries of one or more methods, with its auth
// type's number and a line of what it needs: the settings, and the put-key
// file as the library names it.
TEST(MethodNeedsTable, TheConfigurationPageShowsWhatEachMethodNeeds)
{
    const std::string page = ManPageSource("tarnwick2syslog.conf.5");
    const size_t from = page.find("\n.SH METHODS\n");
    ASSERT_NE(from, std::string::npos) << "tarnwick2syslog.conf.5 has no METHODS section";
    const std::string section = page.substr(from, page.find("\n.SH ", from + 1) - from);

    struct Entry {
        int number = -1;
        std::set<std::string> settings;
        std::string putKey;
    };
    std::map<std::string, Entry> entries;
    const std::regex named("([a-z0-9_]+) \" \\(([0-9]+)\\)");
    const std::regex needs("\n(Needs nothing\\.|Needs: [^\n]*)");
    const std::regex setting("\\\\fB(nexal_[a-z0-9_]+)\\\\fP");
    const std::regex putKey("\\\\fI([A-Za-z]+\\.C)\\\\fP");
    for (size_t at = section.find("\n.TP\n"); at != std::string::npos;) {
        const size_t next = section.find("\n.TP\n", at + 1);
        const std::string entry = section.substr(at + 5, next == std::string::npos ? next : next - at - 4);
        at = next;
        const std::string heading = entry.substr(0, entry.find('\n'));
        std::smatch line;
        ASSERT_TRUE(std::regex_search(entry, line, needs)) << "no line of what it needs under " << heading;
        Entry found;
        const std::string said = line[1];
        for (std::sregex_iterator it(said.begin(), said.end(), setting), end; it != end; ++it)
            found.settings.insert((*it)[1]);
        if (std::regex_search(said, line, putKey))
            found.putKey = line[1];
        for (std::sregex_iterator it(heading.begin(), heading.end(), named), end; it != end; ++it) {
            found.number = std::stoi((*it)[2]);
            EXPECT_TRUE(entries.emplace((*it)[1], found).second) << (*it)[1] << " has two entries";
        }
    }

    for (const Tarnwick::AuthMethod &method : Tarnwick::AuthMethods()) {
        SCOPED_TRACE(method.name);
        const auto entry = entries.find(method.name);
        ASSERT_NE(entry, entries.end()) << "no entry";
        EXPECT_EQ(entry->second.number, nexal_auth_type_by_name(method.name));
        std::set<std::string> settings;
        const std::pair<bool, const char *> needed[] = {
            {method.certificateFile, "nexal_sslca_file"},
            {method.sicName, "nexal_sic_name"},
            {method.entitySicName, "nexal_entity_sic_name"},
            {method.serverCaSha1, "nexal_sslca_server_ca_sha1"},
            {method.sharedDirectory, "nexal_shared_local_path"},
        };
        for (const auto &[need, key] : needed)
            if (need)
                settings.insert(key);
        EXPECT_EQ(entry->second.settings, settings);
        std::string file;
        if (method.putKeyMethod != nullptr) {
            std::string path, why;
            Tarnwick::NexalLibrary::Current().CheckPutKeyFile(method.putKeyMethod, path, why);
            file = path.substr(path.rfind('/') + 1);
        }
        EXPECT_EQ(entry->second.putKey, file);
        entries.erase(entry);
    }
    for (const auto &[name, entry] : entries)
        ADD_FAILURE() << "an entry for " << name << ", which the daemon does not take";
}

// The demo log server checks its own files through the same calls and ends
// with status 2 and a line, before it listens.
TEST_F(StartupCheckTest, TheLogServerRefusesItsOwnFiles)
{
    const TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("fifo.p12").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(dir.file("authkeys.C").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.file("open").c_str(), 0700), 0);
    ASSERT_EQ(chmod(dir.file("open").c_str(), 0777), 0);
    const struct {
        std::vector<std::string> options;
        std::string line;
    } rows[] = {
        {{"--auth-type", "8", "--sic-name", sicName, "--sslca-file", dir.file("fifo.p12")},
         "lea_log_server: --sslca-file " + dir.file("fifo.p12") + ": not a regular file"},
        {{"--auth-type", "8", "--sic-name", sicName, "--sslca-file", otherPassword},
         "lea_log_server: --sslca-file " + otherPassword +
             ": The password you have typed is incorrect. The file's password is the one its SIC name gives: "
             "nexal_certfile --password-for '" +
             sicName +
             "' prints it; the file may have been written for another SIC name than nexal_sic_name"},
        {{"--auth-type", "8", "--sslca-file", good},
         "lea_log_server: --sslca-file " + good +
             ": needs --sic-name, from which the file's password derives"},
        {{"--auth-type", "10", "--local-dir", dir.file("open")},
         "lea_log_server: --local-dir " + dir.file("open") + ": writable by others without the sticky bit"},
        {{"--auth-type", "6", "--dir", dir.path()},
         "lea_log_server: --auth-type 6 needs the put-key file " + dir.file("authkeys.C") +
             ": not a regular file"},
        {{"--identity", sicName + "=" + dir.file("fifo.p12")},
         "lea_log_server: identity " + sicName + " (" + dir.file("fifo.p12") +
             "): cannot open the file: not a regular file"},
        {{"--sample", dir.file("fifo.p12")},
         "lea_log_server: " + dir.file("fifo.p12") + ": not a regular file"},
        {{"--sample", dir.path()}, "lea_log_server: " + dir.path() + ": not a regular file"},
    };
    for (const auto &row : rows) {
        LogServerProgram server(dir.file("log_server.out"), row.options);
        EXPECT_EQ(server.Wait(), 2) << row.line << "\n" << server.Output();
        EXPECT_EQ(server.Output(), row.line + "\n");
        EXPECT_TRUE(ManPageQuotes("lea_log_server.1", row.line));
    }
}

// Over the fake library: the checks run once the settings are shown and
// before the library is initialised, and a refusal stops the start there.
class StartupCheckEngineTest : public AppTest {};

TEST_F(StartupCheckEngineTest, ARefusedCheckStopsBeforeTheLibraryIsInitialised)
{
    library.checkRefusals["certificate own.p12"] = "not a regular file";
    testing::internal::CaptureStderr();
    try {
        InitializeEngine("nexal_auth_port = 18190\nsyslog_port = 1514\nauth_type = sslca\n"
                         "nexal_sic_name = CN=tarnwick,O=site\nnexal_entity_sic_name = CN=server,O=site\n"
                         "nexal_sslca_file = own.p12\n");
        ADD_FAILURE() << "not refused";
    } catch (const Tarnwick::LeaExceptionBadOption &e) {
        EXPECT_EQ(e.GetBadOption(), "nexal_sslca_file");
    }
    const std::string line =
        "Config error: nexal_sslca_file 'own.p12' in " + dir.file("t.conf") + ": not a regular file.";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line + "\n");
    EXPECT_EQ(CapturedSyslogTexts(), std::vector<std::string>{line});
    EXPECT_EQ(library.calls,
              (std::vector<std::string>{"check sic CN=tarnwick,O=site", "check sic CN=server,O=site",
                                        "check certificate own.p12"}));
    Tarnwick::TarnwickEngine::Shutdown();
}

// A certificate method on the authenticated port whose session store the
// library cannot keep is said once, as a warning that names the directory
// and why, and the start goes on.
TEST_F(StartupCheckEngineTest, ASessionStoreThatCannotBeKeptIsSaidOnceAndTheStartGoesOn)
{
    const std::string names = "syslog_port = 1514\nnexal_sic_name = CN=tarnwick,O=site\n"
                              "nexal_entity_sic_name = CN=server,O=site\n";
    const std::string method = names + "auth_type = sslca\nnexal_sslca_file = own.p12\n";
    // Without a certificate of its own the daemon takes up no stored
    // session, whatever the store: there is nothing to warn of.
    const std::string asym = names + "auth_type = asym_sslca\nnexal_sslca_server_ca_sha1 = 00:11\n";
    const std::string warning =
        "Config warning: auth_type sslca keeps no TLS sessions: the session store's "
        "directory /opt/product/database: missing; every connection to the log server "
        "makes a full handshake.";
    const struct {
        const char *what;
        std::string settings;
        bool refused;
        std::vector<std::string> checks; // the start-up checks made
        std::string said;                // on standard error and in syslog
    } rows[] = {
        {"no store",
         "nexal_auth_port = 18190\n" + method,
         true,
         {"check sic CN=tarnwick,O=site", "check sic CN=server,O=site", "check certificate own.p12",
          "check session cache 8"},
         warning},
        {"a store",
         "nexal_auth_port = 18190\n" + method,
         false,
         {"check sic CN=tarnwick,O=site", "check sic CN=server,O=site", "check certificate own.p12",
          "check session cache 8"},
         ""},
        {"no certificate of its own",
         "nexal_auth_port = 18190\n" + asym,
         true,
         {"check sic CN=tarnwick,O=site", "check sic CN=server,O=site", "check ca sha1 00:11"},
         ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        library = FakeNexalLibrary();
        if (row.refused)
            library.checkRefusals["session cache 8"] = "missing";
        CapturedSyslogMessages().clear();
        testing::internal::CaptureStderr();
        InitializeEngine(row.settings);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.said.empty() ? "" : row.said + "\n");
        EXPECT_EQ(CapturedSyslogTexts(),
                  row.said.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.said});
        std::vector<std::string> calls = row.checks;
        calls.insert(calls.end(), {"init", "client", "server", "session fw.log", "session fw.adtlog"});
        EXPECT_EQ(library.calls, calls);
        Tarnwick::TarnwickEngine::Shutdown();
    }
}

} // namespace
