// With -d the daemon's standard error goes to /dev/null once it detached,
// so the library's warnings for the administrator must reach the system
// log too. The daemon runs as a user would, in a mount namespace of its own
// whose /dev/log is a real rsyslogd's socket (the machine's log is never
// touched); its certificate file is readable by others, which the library
// warns about at each start.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "app/support/daemon_runner.h"
#include "app/support/man_page_lines.h"
#include "app/support/syslog_server.h"
#include "support/loopback_port.h"
#include "support/openssl_sic_ca.h"
#include "support/temp_dir.h"

namespace {

const char kUnshare[] = "/usr/bin/unshare";

// Makes, in a private mount namespace, a /dev of its own: the devices a run
// needs and, as log, the socket given first; then runs the rest.
const char kOwnDevLog[] = R"(set -e
socket=$1; dev=$2; shift 2
mount -t tmpfs -o mode=0755 test-dev "$dev"
for name in null zero full random urandom tty; do
  : >"$dev/$name"; mount --bind "/dev/$name" "$dev/$name"
done
ln -s /proc/self/fd "$dev/fd"
: >"$dev/log"; mount --bind "$socket" "$dev/log"
mount --move "$dev" /dev
exec "$@"
)";

TEST(DetachedWarningsTest, WithDetachTheLibrarysWarningReachesSyslog)
{
    SKIP_WITHOUT_RSYSLOGD();
    const TempDir dir;
    // A mount namespace needs root (or the right to make one).
    const Outcome probe =
        RunProgram(kUnshare, "unshare", dir.path(), {"--mount", "--propagation", "private", "true"});
    if (probe.status != 0)
        GTEST_SKIP() << "no mount namespace for the daemon's own /dev/log: " << probe.err;

    const TempDir files;
    OpensslSicCa ca(files);
    const std::string daemonName = OpensslSicCa::SicName("/O=Tarnwick-Test/CN=tarnwick-one");
    const std::string serverName = OpensslSicCa::SicName("/O=Tarnwick-Test/CN=log-server");
    const std::string p12 = ca.Issue("daemon", "/O=Tarnwick-Test/CN=tarnwick-one");
    ASSERT_EQ(chmod(p12.c_str(), 0644), 0);
    const std::string warning = "nexal_read_cert_file: warning: " + p12 + " is readable by group or others";

    const std::string logSocket = dir.file("log.sock");
    const int syslogPort = FreeUdpPort();
    SyslogServer syslog(dir, syslogPort, logSocket);
    ASSERT_TRUE(syslog.Ready()) << "rsyslogd did not start; see " << dir.path() << "/rsyslogd.out";
    std::filesystem::create_directory(dir.file("dev"));
    std::filesystem::create_directory(dir.file("database"));
    // The authenticated port refuses the connection: the detached daemon
    // ends on its own, soon after the warning.
    uint16_t refusing = 0;
    const int bound = bind_loopback_socket(SOCK_STREAM, &refusing);
    ASSERT_GE(bound, 0);
    dir.write("t.conf", "nexal_ip = 127.0.0.1\nnexal_auth_port = " + std::to_string(refusing) +
                            "\nauth_type = sslca\nnexal_sic_name = " + daemonName +
                            "\nnexal_entity_sic_name = " + serverName + "\nnexal_sslca_file = " + p12 +
                            "\nsyslog_port = " + std::to_string(syslogPort) + "\n");

    const Outcome started =
        RunProgram(kUnshare, "unshare", dir.path(),
                   {"--mount", "--propagation", "private", "/bin/sh", "-c", kOwnDevLog, "sh", logSocket,
                    dir.file("dev"), TARNWICK2SYSLOG_BINARY, "-d", "-s", "t.conf"},
                   {"TZ=UTC", "NEXALDIR=" + dir.path(), "FWDIR=" + dir.path()});
    // The starting process ends in daemon(3); standard error had the
    // warning before it detached, as it always had.
    EXPECT_EQ(started.status, 0) << started.out << started.err;
    EXPECT_NE(started.err.find(warning), std::string::npos) << started.err;

    // The detached daemon's last line, after the refused connection.
    const auto received = [&] { return ReadLines(syslog.Received()); };
    const auto has = [&](const std::string &text) {
        for (const std::string &line : received())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(WaitFor([&] { return has("tarnwick exited."); }));
    close(bound);
    EXPECT_TRUE(has("tarnwick2syslog: " + warning)) << testing::PrintToString(received());
    // As it reached syslog, the daemon's page quotes it.
    EXPECT_TRUE(ManPageQuotes("tarnwick2syslog.8", warning));
}

} // namespace
