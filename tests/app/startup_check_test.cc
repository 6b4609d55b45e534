// What the configured method needs is checked when the daemon starts, before
// its first connection: each certificate file, SIC name, shared directory
// and put-key file the library could not use is refused with one line that
// names it and the reason, and exit status 255, and nothing reaches the log
// server's port. The demo log server checks its own files the same way.
#include "app/app_test_support.h"
#include "app/daemon_runner.h"
#include "app/log_server_program.h"
#include "app/syslog_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "app/LeaException.h"
#include "app/TarnwickEngine.h"
#include "support/openssl_sic_ca.h"
#include "support/temp_dir.h"

namespace {

// A log server's port that accepts nothing: a connection the daemon makes
// waits in its queue, where the test sees it.
class QuietListener {
public:
    // Binds to port 0 on loopback so the kernel picks a free port, then reads that port back with
    // getsockname. The socket listens but nothing ever accepts, so a daemon's connect completes
    // into the backlog of 8 and stays there for Reached to find.
    QuietListener()
    {
        // SOCK_CLOEXEC closes this socket across execve, so the daemon started by RunDaemon does
        // not inherit the listener it is being tested against.
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // length goes in as the buffer size and comes back from getsockname as the size actually
        // written.
        socklen_t length = sizeof(address);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr *>(&address), length), 0);
        EXPECT_EQ(listen(fd_, 8), 0);
        EXPECT_EQ(getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
    }
    ~QuietListener() { close(fd_); }
    // Copying is deleted because two copies would both close the same descriptor.
    QuietListener(const QuietListener &) = delete;
    QuietListener &operator=(const QuietListener &) = delete;

    int Port() const { return port_; }
    // Whether a connection is waiting to be accepted.
    bool Reached() const
    {
        // A zero timeout makes poll return at once; on a listening socket, POLLIN means a
        // connection is waiting in the accept queue.
        pollfd waiting{fd_, POLLIN, 0};
        // A poll error returns -1, so it counts as not reached.
        return poll(&waiting, 1, 0) > 0;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// This is the exact standard output of every refused start in the first test. The daemon reports
// -1, and an exit status is taken modulo 256, so the wait status is 255.
const char invalidOptionOut[] = "Tarnwick terminated with exit code -1 (Invalid config option specified)\n";

class StartupCheckTest : public ::testing::Test {
protected:
    // Runs once before the suite's tests. It makes one CA and the certificate files every row may
    // copy from in a shared TempDir, held through static pointers because the hook is static.
    static void SetUpTestSuite()
    {
        files = new TempDir;
        ca = new OpensslSicCa(*files);
        good = ca->Issue("daemon", "/O=Tarnwick-Test/CN=tarnwick-one");
        // Under the password of another name than the daemon's.
        otherPassword = ca->Issue("other", "/O=Tarnwick-Test/CN=tarnwick-one", sicName + "x");
        // The certificate alone, under the daemon's own password.
        noKey = files->file("nokey.p12");
        // Exports only the certificate from daemon.pem (-nokeys) into a PKCS#12 file under the
        // password the daemon's SIC name gives, so the file opens but holds no key. 2>&1 puts
        // openssl's errors into r.out for the assertion message.
        const CommandResult r = run("openssl pkcs12 -export -nokeys -in " + files->file("daemon.pem") +
                                    " -passout pass:" + OpensslSicCa::Password(sicName) +
                                    " -certpbe PBE-SHA1-3DES -macalg sha1 -out " + noKey + " 2>&1");
        ASSERT_EQ(r.status, 0) << r.out;
    }
    // ca is deleted before files, the reverse of creation, because it was built over *files.
    static void TearDownTestSuite()
    {
        delete ca;
        delete files;
    }

    static inline TempDir *files = nullptr;
    static inline OpensslSicCa *ca = nullptr;
    static inline std::string good, otherPassword, noKey;
    // A static inline member is initialised before any test hook runs, so SetUpTestSuite can
    // already use sicName to build the other password.
    static inline const std::string sicName = OpensslSicCa::SicName("/O=Tarnwick-Test/CN=tarnwick-one");
};

// One refused start-up: the configuration beyond the log server's lines,
// what the case puts into the daemon's directory (its NEXALDIR), and the
// line the daemon writes, where DIR stands for that directory.
struct Refusal {
    // Labels each failure and picks out the one row that needs root.
    const char *name;
    // May hold DIR, which is replaced by the case's directory before t.conf is written.
    std::string config;
    // Empty when the case needs nothing on disk, as for the missing files; the loop then skips the
    // call.
    std::function<void(const TempDir &)> prepare;
    // The expected standard error without its trailing newline, also with DIR to replace.
    std::string line;
};

// Replaces every DIR with dir. The search resumes after the inserted text, so a dir that itself
// contains DIR is not rescanned. For example, 'DIR/absent' with dir /tmp/a becomes
// '/tmp/a/absent', and the next search starts at offset 6 and finds nothing.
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
    // Captures by value because the function runs later, in the loop, after this call has
    // returned.
    return [=](const TempDir &dir) {
        // The directory is created at 0700 and then set by chmod, because mkdir's mode is cut by
        // the umask, which could turn a wanted 0777 into 0755.
        ASSERT_EQ(mkdir(dir.file(name).c_str(), 0700), 0);
        ASSERT_EQ(chmod(dir.file(name).c_str(), mode), 0);
        ASSERT_EQ(chown(dir.file(name).c_str(), owner, owner), 0);
    };
}

// A named pipe exists but is not a regular file, which is what the FIFO rows expect to be refused.
std::function<void(const TempDir &)> Fifo(const std::string &name)
{
    return [=](const TempDir &dir) { ASSERT_EQ(mkfifo(dir.file(name).c_str(), 0600), 0); };
}

// A bytes value of 0 keeps the copy whole; any other value truncates or zero-extends it. So (16 <<
// 20) + 1 gives 16777217 bytes, one over the 16777216-byte cap in the expected line, and half the
// file size gives a cut file that no longer decodes.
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
    // Every certificate row starts from these two lines, so only the file name differs between
    // them.
    const std::string sslca = "auth_type = sslca\nnexal_sic_name = " + sicName + "\n";
    const std::string fileIn = "Config error: nexal_sslca_file '";
    const auto certificate = [&](const char *file) { return sslca + "nexal_sslca_file = " + file + "\n"; };
    // The file is given as a relative name. The expected line shows it both as written and as
    // DIR/file, where DIR is the case's directory, which serves as both the daemon's working
    // directory and its NEXALDIR.
    const auto certificateLine = [&](const char *file, const std::string &why) {
        return fileIn + file + "' (DIR/" + file + ") in t.conf: " + why + ".";
    };
    const std::string cnAlone =
        "a CN alone: the library matches names without their CN, so it needs more (O=...)";
    const std::string local = "auth_type = local\nnexal_shared_local_path = ";
    // Appended to each put-key row's expected line, after the reason.
    const std::string putKeyHint = " (nexal_putkey stores the log server's one-time password there).";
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
         certificateLine("other.p12",
                         "The password you have typed is incorrect. The file's password is the one "
                         "its SIC name gives: nexal_certfile --password-for '" +
                             sicName + "' prints it")},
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
    // Each row is a separate daemon start checked for status, both streams and the listener.
    for (const Refusal &row : rows) {
        // Only root may hand a directory to uid 65534, so this row is skipped for other users
        // instead of failing in its chown.
        if (std::string(row.name) == "shared directory of another user" && geteuid() != 0)
            continue; // only root can give a directory away
        // Each row gets its own directory and listener, so files or a stray connection from one
        // row cannot affect the next.
        const TempDir dir;
        const QuietListener logServer;
        if (row.prepare)
            row.prepare(dir);
        // The log server lines come first and point nexal_auth_port at the quiet listener, and
        // syslog_port takes a free UDP port. Only the row's own lines get DIR replaced.
        dir.write("t.conf", "nexal_ip = 127.0.0.1\nnexal_auth_port = " + std::to_string(logServer.Port()) +
                                "\nsyslog_port = " + std::to_string(FreeUdpPort()) + "\n" +
                                Replaced(row.config, dir.path()));
        // The relative -s t.conf resolves in the case's directory, which RunDaemon makes the
        // working directory.
        const Outcome outcome = RunDaemon(dir.path(), {"-s", "t.conf"}, {"NEXALDIR=" + dir.path()});
        // Both streams are printed on failure to show how far the daemon got.
        EXPECT_EQ(outcome.status, 255) << row.name << ":\n" << outcome.out << outcome.err;
        // Standard error must hold that one line and nothing else.
        EXPECT_EQ(outcome.err, Replaced(row.line, dir.path()) + "\n") << row.name;
        EXPECT_EQ(outcome.out, invalidOptionOut) << row.name;
        // Checked after the daemon has exited: any connection it made would still be waiting,
        // because the listener never accepts.
        EXPECT_FALSE(logServer.Reached()) << row.name;
    }
}

// The demo log server checks its own files through the same calls and ends
// with status 2 and a line, before it listens.
TEST_F(StartupCheckTest, TheLogServerRefusesItsOwnFiles)
{
    // All rows share one directory. The FIFOs and the 0777 directory are made once, with chmod
    // after mkdir for the same umask reason as in Directory.
    const TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("fifo.p12").c_str(), 0600), 0);
    // The put-key file the --auth-type 6 row looks for under --dir, made a FIFO so that it is not
    // a regular file.
    ASSERT_EQ(mkfifo(dir.file("authkeys.C").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.file("open").c_str(), 0700), 0);
    ASSERT_EQ(chmod(dir.file("open").c_str(), 0777), 0);
    // Each row holds the server's options and the single line it must print.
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
             sicName + "' prints it"},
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
    // A new LogServerProgram starts for each row; it must exit with 2 and print exactly its line.
    for (const auto &row : rows) {
        LogServerProgram server(dir.file("log_server.out"), row.options);
        // The server's output goes into the message so a wrong status shows what it said instead.
        EXPECT_EQ(server.Wait(), 2) << row.line << "\n" << server.Output();
        EXPECT_EQ(server.Output(), row.line + "\n");
    }
}

// Over the fake library: the checks run once the settings are shown and
// before the library is initialised, and a refusal stops the start there.
class StartupCheckEngineTest : public AppTest {};

TEST_F(StartupCheckEngineTest, ARefusedCheckStopsBeforeTheLibraryIsInitialised)
{
    // The key pairs the kind of check with its argument, in the form the calls list below records.
    // The fake refuses this one check with the given reason.
    library.checkRefusals["certificate own.p12"] = "not a regular file";
    // gtest's capture collects standard error until GetCapturedStderr below.
    testing::internal::CaptureStderr();
    try {
        // The SIC name carries an O part, so it passes the CN-alone rule and the refusal comes
        // from the certificate check.
        InitializeEngine("nexal_auth_port = 18190\nsyslog_port = 1514\nauth_type = sslca\n"
                         "nexal_sic_name = CN=tarnwick,O=site\nnexal_sslca_file = own.p12\n");
        // Reached only if InitializeEngine returned instead of throwing.
        ADD_FAILURE() << "not refused";
    } catch (const Tarnwick::LeaExceptionBadOption &e) {
        EXPECT_EQ(e.GetBadOption(), "nexal_sslca_file");
    }
    // The file is named by the full path that dir.write returned, because InitializeEngine passes
    // that path to -s.
    const std::string line =
        "Config error: nexal_sslca_file 'own.p12' in " + dir.file("t.conf") + ": not a regular file.";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line + "\n");
    // The same text goes to syslog, without the newline.
    EXPECT_EQ(CapturedSyslogTexts(), std::vector<std::string>{line});
    // Only the two checks appear, SIC name before certificate, and there is no init: the refusal
    // stopped the start before the library was initialised.
    EXPECT_EQ(library.calls,
              (std::vector<std::string>{"check sic CN=tarnwick,O=site", "check certificate own.p12"}));
    Tarnwick::TarnwickEngine::Shutdown();
}

// A certificate method on the authenticated port whose session store the
// library cannot keep is said once, as a warning that names the directory
// and why, and the start goes on; on the clear port the method is not
// used, and nothing is asked.
TEST_F(StartupCheckEngineTest, ASessionStoreThatCannotBeKeptIsSaidOnceAndTheStartGoesOn)
{
    // The method's lines without a port; each row adds the port it tests.
    const std::string method = "syslog_port = 1514\nauth_type = sslca\nnexal_sic_name = CN=tarnwick,O=site\n"
                               "nexal_sslca_file = own.p12\n";
    const std::string warning =
        "Config warning: auth_type sslca keeps no TLS sessions: the session store's "
        "directory /opt/product/database: missing; every connection to the log server "
        "makes a full handshake.";
    const struct {
        const char *what;
        std::string port;
        bool refused;
        std::vector<std::string> checks; // the start-up checks made
        std::string said;                // on standard error and in syslog
    } rows[] = {
        {"no store",
         "nexal_auth_port = 18190\n",
         true,
         {"check sic CN=tarnwick,O=site", "check certificate own.p12", "check session cache 8"},
         warning},
        {"a store",
         "nexal_auth_port = 18190\n",
         false,
         {"check sic CN=tarnwick,O=site", "check certificate own.p12", "check session cache 8"},
         ""},
        {"the clear port",
         "nexal_port = 18184\n",
         true,
         {"check sic CN=tarnwick,O=site", "check certificate own.p12"},
         ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // Assigning a fresh fake keeps the same object that SetUp installed, while clearing the
        // previous row's calls and refusals.
        library = FakeNexalLibrary();
        // The clear-port row sets the refusal too. Its session cache check is never made, so the
        // empty output there shows that nothing was asked.
        if (row.refused)
            library.checkRefusals["session cache 8"] = "missing";
        // SetUp clears the syslog capture only once per test, so each row clears it again.
        CapturedSyslogMessages().clear();
        testing::internal::CaptureStderr();
        // No exception is expected: a warning lets the start go on.
        InitializeEngine(row.port + method);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.said.empty() ? "" : row.said + "\n");
        EXPECT_EQ(CapturedSyslogTexts(),
                  row.said.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.said});
        std::vector<std::string> calls = row.checks;
        // Past the checks, the start initialises the library and opens both sessions, whether or
        // not the warning was given.
        calls.insert(calls.end(), {"init", "client", "server", "session fw.log", "session fw.adtlog"});
        EXPECT_EQ(library.calls, calls);
        // Each row ends the engine so that the next row's InitializeEngine starts it anew;
        // TearDown ends it once more after the last row.
        Tarnwick::TarnwickEngine::Shutdown();
    }
}

} // namespace
