// The daemon under the directories its systemd unit gives it: the product
// directory (FWDIR) holds the CA's revocation list and is not the daemon's
// to write, and its "database" is a link into the state directory
// (NEXALDIR), which the daemon's user owns. The sslca methods make their
// session store inside that "database", so a second run against the same
// log server resumes the TLS session of the first instead of making a full
// handshake, and the log server says so.
#include "app/support/port_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/openssl_sic_ca.h"
#include "support/temp_dir.h"
#include "support/text_file.h"

namespace {

namespace fs = std::filesystem;

// The user the daemon runs as: run as root, the test hands the daemon to an
// unprivileged user ("nobody"), as the unit hands it to a dynamic one;
// otherwise it runs as the test's user.
uid_t ServiceUser()
{
    return geteuid() == 0 ? 65534 : kTestUser;
}

// Gives path (a file or a directory with what it holds) to the user.
void GiveTo(const fs::path &path, uid_t user)
{
    if (user == kTestUser)
        return;
    ASSERT_EQ(lchown(path.c_str(), user, user), 0) << path;
    if (!fs::is_directory(fs::symlink_status(path)))
        return;
    for (const auto &entry : fs::recursive_directory_iterator(path))
        ASSERT_EQ(lchown(entry.path().c_str(), user, user), 0) << entry.path();
}

// What start returns, with FWDIR naming directory while it runs (for the
// programs it starts); the variable is put back as it was.
template <class Start> auto WithProductDirectory(const std::string &directory, Start start)
{
    const char *before = getenv("FWDIR");
    const std::string saved = before ? before : "";
    setenv("FWDIR", directory.c_str(), 1);
    auto started = start();
    if (before)
        setenv("FWDIR", saved.c_str(), 1);
    else
        unsetenv("FWDIR");
    return started;
}

// The session ids the store in directory holds, by record file: a record
// begins with the 32 bytes of its TLS session's id.
std::map<std::string, std::string> StoredSessionIds(const fs::path &directory)
{
    std::map<std::string, std::string> ids;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(directory / "SessionCache_1", error))
        ids[entry.path().filename()] = read_text_file(entry.path()).substr(0, 32);
    return ids;
}

TEST(ServiceLayoutTest, SecondSslcaConnectResumesTheSessionOfTheFirst)
{
    SKIP_WITHOUT_RSYSLOGD();
    const uid_t user = ServiceUser();
    const TempDir files;
    OpensslSicCa certificates{files};
    const std::string serverName = OpensslSicCa::SicName("/O=Tarnwick-Test/CN=log-server");
    const std::string daemonName = OpensslSicCa::SicName("/O=Tarnwick-Test/CN=tarnwick-one");
    const std::string serverP12 = certificates.Issue("server", "/O=Tarnwick-Test/CN=log-server", serverName);
    const std::string daemonP12 =
        certificates.Issue("daemon", "/O=Tarnwick-Test/CN=tarnwick-one", daemonName);

    // The state directory: the daemon's certificate file and the "database"
    // directory, all the daemon user's. It is also where the daemon runs.
    const TempDir state;
    fs::copy_file(daemonP12, state.file("daemon.p12"));
    fs::create_directory(state.file("database"));
    GiveTo(state.path(), user);
    // The product directory: the CA's list and the link, nothing the
    // daemon's user may write (root's when the test runs as root, else
    // read-only until the test ends).
    const TempDir product;
    fs::create_directory(product.file("conf"));
    fs::copy_file(certificates.Crl(), product.file("conf/ICA.crl"));
    fs::create_directory_symlink(state.file("database"), product.file("database"));
    const auto readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(product.path(), readOnly);
    struct Writable {
        const TempDir &dir;
        ~Writable() { fs::permissions(dir.path(), fs::perms::owner_write, fs::perm_options::add); }
    } writableAtTheEnd{product};

    // The log server resumes a session only from a store of its own, under
    // the product directory it takes from FWDIR when it starts; it serves
    // both runs.
    const TempDir serverProduct;
    fs::create_directory(serverProduct.file("database"));
    int authPort = 0;
    const auto server = WithProductDirectory(serverProduct.path(), [&] {
        return StartLogServer(
            files.file("log_server.out"),
            {"--sessions", "4", "--auth-type", "8", "--sic-name", serverName, "--sslca-file", serverP12},
            &authPort);
    });
    ASSERT_TRUE(server->Listening()) << server->Output();
    const std::string config = "auth_type = sslca\nnexal_sic_name = " + daemonName +
                               "\nnexal_sslca_file = daemon.p12\nnexal_entity_sic_name = " + serverName +
                               "\n";
    // Each run forwards to a rsyslogd of its own (a SyslogServer, through
    // RunDaemonAgainst). With -V, the library's lines say why a session was
    // not stored or not resumed.
    PortRunExtras extras;
    extras.environment = {"FWDIR=" + product.path()};
    extras.daemonOptions = {"-V"};
    extras.user = user;

    const DaemonRun first = RunDaemonAgainst(state, *server, authPort, config, true, extras);
    ASSERT_EQ(first.outcome.status, 0) << first.outcome.out << first.outcome.err << server->Output();
    ASSERT_FALSE(first.lines.empty());
    const auto stored = StoredSessionIds(state.file("database"));
    ASSERT_EQ(stored.size(), 1u) << "not one session stored in " << state.file("database") << ":\n"
                                 << first.outcome.out << first.outcome.err;
    EXPECT_NE(stored.begin()->second, std::string(32, '\0'));

    // rsyslogd appends: the second run's lines go into a fresh file.
    extras.beforeDaemon = [&state] { fs::remove(state.file("received.log")); };
    const DaemonRun second = RunDaemonAgainst(state, *server, authPort, config, true, extras);
    ASSERT_EQ(second.outcome.status, 0) << second.outcome.out << second.outcome.err << server->Output();
    EXPECT_EQ(second.lines, first.lines);
    // A full handshake makes a session with a new id, which replaces the
    // stored one; a resumed one keeps the id.
    EXPECT_EQ(StoredSessionIds(state.file("database")), stored) << "the second connect did not resume:\n"
                                                                << second.outcome.out << second.outcome.err;
    EXPECT_EQ(server->Wait(), 0) << server->Output();
    // The log server tells of each connection whether it resumed.
    std::vector<std::string> said;
    const std::regex connection(
        "lea_log_server: authenticated connection from 127\\.0\\.0\\.1 port [0-9]+: (.*)");
    std::istringstream output(server->Output());
    std::smatch match;
    for (std::string line; std::getline(output, line);)
        if (std::regex_match(line, match, connection))
            said.push_back(match[1]);
    EXPECT_EQ(said, (std::vector<std::string>{"new TLS session (full handshake)", "TLS session resumed"}))
        << server->Output();
}

} // namespace
