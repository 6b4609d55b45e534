// Runs the built daemon as a user would and checks what it prints and how
// it exits.
#include "app/support/app_test_support.h"
#include "app/support/daemon_runner.h"
#include "app/support/log_server_program.h"
#include "app/support/man_page_lines.h"

#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>

namespace {

// Expected usage text, without its surrounding blank lines. The help cases wrap it in one newline
// (no arguments) or two (-h present) before it and one after, so those blank lines are compared
// byte for byte as well.
const std::string help = "tarnwick2syslog version 1.3.16\n"
                         "Usage: tarnwick2syslog <options>\n"
                         "\t-o: nexal lea server ip address\n"
                         "\t-p: nexal lea port address (default: 18184)\n"
                         "\t-l <syslog ip> (default: 127.0.0.1)\n"
                         "\t-t <syslog port> (default: 514)\n"
                         "\t-d: Daemonize\n"
                         "\t-h: Print this usage info and exit\n"
                         "\t-v: Verbose output\n"
                         "\t-s: NEXAL configuration file\n";

// Closing line on standard output for a bad option or setting. Every case below that expects it
// also expects status 255.
const std::string badOption = "Tarnwick terminated with exit code -1 (Invalid config option specified)\n";
// Closing line when -s is absent, empty or names a file that cannot be opened. It also ends runs
// that give only -v, -V or -o, since none of them names a file.
const std::string noConfig =
    "Tarnwick terminated with exit code -1 (Config file not specified or is inaccessable)\n";

// A loopback port with no log server behind it: every run that gets as far
// as connecting is refused there at once.
const std::string closedPort = std::to_string(FreeTcpPort());
// Settings appended to most configurations so that each run has a log server to connect to.
// Because it points at the closed port, a run that gets past its settings ends at once with the
// refused lines below rather than waiting.
const std::string logServer = "nexal_ip = 127.0.0.1\nnexal_port = " + closedPort + "\n";
// The line and the closing line of a run whose connection was refused.
const std::string refused =
    "log server 127.0.0.1 port " + closedPort +
    ": the connection failed (NEXAL error 8: Comm is not connected/Unable to connect)";
// Standard error of a refused run: "Connection to " followed by the same reason the closing line
// carries, so both streams name the server, port and library error.
const std::string refusedErr = "Connection to " + refused + "\n";
// Closing line of a refused run. The tests that expect it pair it with status 249, apart from the
// 255 used for setting errors.
const std::string refusedOut = "Tarnwick terminated with exit code -7 (" + refused + ")\n";

// The configuration dump with the values a run without settings shows;
// each case changes what it sets.
struct Dump {
    // Default values match a run whose configuration sets only syslog_port=1514 plus the logServer
    // lines; each case overrides just the fields it changes.
    std::string daemonize = "false";
    std::string address = "127.0.0.1";
    // "0" is shown when neither nexal_auth_port nor -p sets an authenticated port.
    std::string authPort = "0";
    // Defaults to the closed port because logServer's nexal_port is appended to every
    // configuration in the dump test.
    std::string port = closedPort;
    std::string syslogAddress = "127.0.0.1";
    // Matches the syslog_port=1514 most cases set. With neither syslog_port nor -t, the dump shows
    // "514 (default: ...)" instead.
    std::string syslogPort = "1514";
    std::string sicName;
    std::string entitySicName;
    std::string certificateFile;
    std::string sharedLocalPath;
    // Name empty, number 5: with no auth_type the method name is blank but its number is the one
    // "none" shows, and the one an unknown name such as "SSLCA" falls back to.
    std::string authType = " (5)";
    // Only the exact text "true" keeps this true: the case with "TRUE" expects "false".
    std::string managementServer = "true";
    // Shown in milliseconds: stat_interval=30 appears as 30000 and 1 as 1000, so this default
    // corresponds to 600 seconds.
    std::string interval = "600000";

    // Builds the expected start of the -v output. Tests compare only this many leading bytes,
    // because the library's answer follows the dump.
    std::string Text() const
    {
        return "tarnwick2syslog version 1.3.16\n"
               "Using NEXAL SDK version 6000\n"
               "daemonize = " +
               daemonize +
               "\n"
               "nexal address = " +
               address +
               "\n"
               "nexal auth port = " +
               authPort +
               "\n"
               "nexal port = " +
               port +
               "\n"
               "syslog address = " +
               syslogAddress +
               "\n"
               "syslog port = " +
               syslogPort +
               "\n"
               "nexal config file = t.conf\n"
               "sic name = " +
               sicName +
               "\n"
               "entity sic name = " +
               entitySicName +
               "\n"
               "sslca policy file = " +
               certificateFile +
               "\n"
               "shared local path = " +
               sharedLocalPath +
               "\n"
               "auth type = " +
               authType +
               "\n"
               "use management server ip = " +
               managementServer +
               "\n"
               "statistics report interval = " +
               interval + "\n";
    }
};

// Copies the defaults and lets a captureless lambda change some fields. Since it takes a plain
// function pointer, a lambda that captures a variable would not convert.
Dump With(void (*change)(Dump &))
{
    Dump dump;
    change(dump);
    return dump;
}

} // namespace

// Each case runs the daemon with only the given arguments and checks both streams exactly, plus
// the status: 253 whenever -h appears or no argument is given, 255 for every error.
TEST(DaemonCliTest, HelpAndOptionErrors)
{
    // One row per invocation: arguments, full expected standard output, full expected standard
    // error and exit status.
    const struct {
        std::vector<std::string> arguments;
        std::string out;
        std::string err;
        int status;
    } cases[] = {
        {{}, "\n" + help + "\n", "", 253},
        {{"-h"}, "\n\n" + help + "\n", "", 253},
        {{"-v", "-h", "-x"}, "\n\n" + help + "\n", "", 253},
        {{"-s", "absent.conf", "-h"}, "\n\n" + help + "\n", "", 253},
        {{"-x"}, badOption, "Unknown option '-x'.\n", 255},
        {{"-v", "-%"}, badOption, "Unknown option '-%'.\n", 255},
        {{"\x01"}, noConfig, "", 255},
        {{"-\x01"}, badOption, "Unknown option character '0x01'.\n", 255},
        {{"-s"}, badOption, "Option '-s' requires a value.\n", 255},
        {{"-v", "-t"}, badOption, "Option '-t' requires a value.\n", 255},
        {{"--help"}, badOption, "Unknown option '--help'.\n", 255},
        {{"-v", "--syslog-port=514", "-s", "t.conf"}, badOption, "Unknown option '--syslog-port'.\n", 255},
        {{"-t", "99999", "-s", "t.conf"},
         badOption,
         "Invalid port '99999' for option -t (0 to 65535).\n",
         255},
        {{"-p", "-1", "-s", "t.conf"}, badOption, "Invalid port '-1' for option -p (0 to 65535).\n", 255},
        {{"-v"}, noConfig, "", 255},
        {{"-V"}, noConfig, "", 255},
        {{"-v", "-V", "-o", "192.0.2.1"}, noConfig, "", 255},
        {{"-s", ""}, noConfig, "", 255},
        // The fixed line, then the file and why.
        {{"-s", "absent.conf"},
         noConfig,
         "Config file missing or inaccessable.\nConfig file absent.conf: No such file or directory.\n",
         255},
        {{"-s", "."},
         noConfig,
         "Config file missing or inaccessable.\nConfig file .: not a regular file.\n",
         255},
        // Read as the 0 bytes it states: a file without settings.
        {{"-s", "/proc/self/mem"},
         badOption,
         "Config error: no LEA server address in /proc/self/mem (nexal_ip) and no -o.\n",
         255},
        {{"-s", "%s%n.conf"},
         noConfig,
         "Config file missing or inaccessable.\nConfig file %s%n.conf: No such file or directory.\n",
         255},
        // Neither blocks waiting for a writer nor reads without end.
        {{"-s", "fifo"},
         noConfig,
         "Config file missing or inaccessable.\nConfig file fifo: not a regular file.\n",
         255},
        {{"-s", "zero"},
         noConfig,
         "Config file missing or inaccessable.\nConfig file zero: not a regular file.\n",
         255},
    };
    // Made after the case table; the relative names "fifo" and "zero" in the cases refer to
    // entries created here, in the directory passed to RunDaemon.
    TempDir dir;
    // A named pipe: opening it for reading would wait for a writer, so the expected line shows the
    // daemon refusing it as not a regular file instead.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    // A link to a device that yields zero bytes forever; the case expects the same refusal as the
    // pipe, not a read without end.
    std::filesystem::create_symlink("/dev/zero", dir.file("zero"));
    for (const auto &c : cases) {
        const Outcome outcome = RunDaemon(dir.path(), c.arguments);
        // Failure label is the first argument followed by "...", or "(none)". Several cases share
        // a label such as "-s ...", so the printed stream contents tell them apart.
        const std::string name = c.arguments.empty() ? "(none)" : c.arguments[0] + " ...";
        EXPECT_EQ(outcome.out, c.out) << name;
        EXPECT_EQ(outcome.err, c.err) << name;
        EXPECT_TRUE(DaemonPagesQuote(outcome.err)) << name;
        // Status is checked last so that a mismatch in text is reported even when the status also
        // differs.
        EXPECT_EQ(outcome.status, c.status) << name;
    }
}

// Runs each configuration with -v and the case's options, checking the printed dump prefix and the
// start of standard error; what the library does afterwards is not checked here.
TEST(DaemonCliTest, ConfigurationDumpAndMerge)
{
    // Covers a leading comment line, a quoted value with a trailing comment, and rules_file, which
    // the dump does not show at all.
    const std::string full = "# sample configuration\n"
                             "nexal_ip = 127.0.0.1\n"
                             "nexal_port = 18184\n"
                             "nexal_auth_port = 18190\n"
                             "syslog_ip = 127.0.0.2\n"
                             "syslog_port = 1514\n"
                             "rules_file = /etc/tarnwick/rules\n"
                             "use_mgmt_server_ip = false\n"
                             "nexal_sic_name = \"CN=tarnwick,O=site\"   # ours\n"
                             "nexal_entity_sic_name = CN=server,O=site\n"
                             "nexal_sslca_file = /etc/tarnwick/cert.p12\n"
                             "nexal_shared_local_path = /tmp\n"
                             "auth_type = sslca\n"
                             "stat_interval = 30\n";
    // From the sample: the quotes and "# ours" are gone from the SIC name, stat_interval 30
    // becomes 30000, and sslca is shown with its number 8.
    const Dump fullDump = With([](Dump &d) {
        d.address = "127.0.0.1";
        d.authPort = "18190";
        d.port = "18184";
        d.syslogAddress = "127.0.0.2";
        d.sicName = "CN=tarnwick,O=site";
        d.entitySicName = "CN=server,O=site";
        d.certificateFile = "/etc/tarnwick/cert.p12";
        d.sharedLocalPath = "/tmp";
        d.authType = "sslca (8)";
        d.managementServer = "false";
        d.interval = "30000";
    });
    // Same sample with every "\n" turned into "\r\n", e.g. "nexal_port = 18184\r\n". Expecting
    // fullDump shows the carriage returns do not end up in any value.
    std::string crlf;
    for (const char c : full) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    // Smallest configuration matching the Dump defaults, since logServer supplies the rest.
    const std::string port = "syslog_port=1514\n";
    // Warning expected first on standard error for a name not in the method table; the run goes on
    // with method 5 instead of stopping.
    const std::string unknownAuth = "Config warning: unknown auth_type \"SSLCA\", using auth type 5 (none). "
                                    "auth_type in t.conf takes none, fwn1, "
                                    "ssl, sslca, asym_sslca, local, sslca_comp, sslca_rc4, sslca_rc4_comp, "
                                    "asym_sslca_comp, asym_sslca_rc4, "
                                    "asym_sslca_rc4_comp, ssl_clear_nexal, sslca_clear (case-sensitive: "
                                    "\"sslca\", not \"SSLCA\"); left out, "
                                    "the method is none.\n";

    // err holds only the start of standard error; an empty err checks nothing.
    const struct {
        const char *name;
        std::string config;
        std::vector<std::string> options;
        Dump dump;
        std::string err; // before what the library answers
    } cases[] = {
        {"full sample", full, {}, fullDump, ""},
        {"CRLF line ends", crlf, {}, fullDump, ""},
        {"empty file", port, {}, Dump(), ""},
        {"-t wins over syslog_port", "syslog_port=2000\n", {"-t", "1514"}, Dump(), ""},
        {"-t 514 counts as not given",
         "syslog_port=2000\n",
         {"-t", "514"},
         With([](Dump &d) { d.syslogPort = "2000"; }),
         ""},
        {"no syslog_port and no -t",
         "",
         {},
         With([](Dump &d) { d.syslogPort = "514 (default: no syslog_port and no -t)"; }),
         ""},
        {"-l wins over syslog_ip",
         port + "syslog_ip=127.0.0.2\n",
         {"-l", "127.0.0.3"},
         With([](Dump &d) { d.syslogAddress = "127.0.0.3"; }),
         ""},
        // As every key's: an empty host would only fail to resolve.
        {"empty syslog_ip reads as left out", port + "syslog_ip=\n", {}, Dump(), ""},
        {"-l localhost",
         port + "syslog_ip=127.0.0.2\n",
         {"-l", "localhost"},
         With([](Dump &d) { d.syslogAddress = "localhost"; }),
         ""},
        {"-o and -p win",
         port + "nexal_ip=127.0.0.1\nnexal_auth_port=18190\n",
         {"-o", "127.0.0.5", "-p", "19000"},
         With([](Dump &d) {
             // -o replaces nexal_ip's address and -p replaces nexal_auth_port's 18190, while
             // nexal_port stays the closed port.
             d.address = "127.0.0.5";
             d.authPort = "19000";
         }),
         ""},
        {"-p 0 leaves nexal_auth_port",
         port + "nexal_auth_port=18190\n",
         {"-p", "0"},
         With([](Dump &d) { d.authPort = "18190"; }),
         ""},
        {"-p without nexal_auth_port",
         port,
         {"-p", "18190"},
         With([](Dump &d) { d.authPort = "18190"; }),
         ""},
        {"-d", port, {"-d"}, With([](Dump &d) { d.daemonize = "true"; }), ""},
        {"-A, -V and -c", port, {"-A", "-V", "-c", "rules"}, Dump(), ""},
        {"stat_interval 0", port + "stat_interval=0\n", {}, With([](Dump &d) { d.interval = "0"; }), ""},
        {"stat_interval 1", port + "stat_interval=1\n", {}, With([](Dump &d) { d.interval = "1000"; }), ""},
        {"auth_type case-sensitive",
         port + "auth_type=SSLCA\n",
         {},
         With([](Dump &d) { d.authType = "SSLCA (5)"; }),
         unknownAuth},
        // A method and the SIC names go with an authenticated port: on the
        // clear one they are refused before the dump.
        {"auth_type last in table",
         port + "auth_type=sslca_clear\n",
         {"-p", closedPort},
         With([](Dump &d) {
             // The table's last method is numbered 18. -p closedPort is needed because a method
             // goes with an authenticated port and is refused on the clear one before the dump.
             d.authPort = closedPort;
             d.authType = "sslca_clear (18)";
         }),
         ""},
        {"auth_type fwn1",
         port + "auth_type=fwn1\n",
         {"-p", closedPort},
         With([](Dump &d) {
             // fwn1 is numbered 6, between none (5) and sslca (8).
             d.authPort = closedPort;
             d.authType = "fwn1 (6)";
         }),
         ""},
        {"auth_type none", port + "auth_type=none\n", {}, With([](Dump &d) { d.authType = "none (5)"; }), ""},
        {"use_mgmt_server_ip TRUE",
         port + "use_mgmt_server_ip=TRUE\n",
         {},
         With([](Dump &d) { d.managementServer = "false"; }),
         ""},
        {"use_mgmt_server_ip true", port + "use_mgmt_server_ip=true\n", {}, Dump(), ""},
        {"first occurrence wins",
         port + "nexal_ip=127.0.0.1\nnexal_ip=127.0.0.2\nsyslog_port=2000\n",
         {},
         With([](Dump &d) { d.address = "127.0.0.1"; }),
         ""},
        {"line without '='",
         port + "nexal_ip=127.0.0.1\n  plain words  \n",
         {},
         With([](Dump &d) { d.address = "127.0.0.1"; }),
         "Error on line 3 (plain words) in t.conf\n"},
        {"format characters stay text",
         port + "nexal_sic_name=%s%n%x\n%d%n\n",
         {"-p", closedPort},
         With([](Dump &d) {
             d.authPort = closedPort;
             d.sicName = "%s%n%x";
         }),
         "Error on line 3 (%d%n) in t.conf\n"},
    };
    // A fresh directory per case, so no t.conf or other file from one case reaches the next.
    for (const auto &c : cases) {
        TempDir dir;
        // The case's lines come before logServer's. As "first occurrence wins" shows, a case's own
        // nexal_ip therefore takes precedence over the appended one.
        dir.write("t.conf", c.config + logServer);
        // -v makes the daemon print the dump; the case's options follow -s t.conf and can override
        // what the file sets.
        std::vector<std::string> arguments{"-v", "-s", "t.conf"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Outcome outcome = RunDaemon(dir.path(), arguments);
        // What follows the dump is the library's answer to the settings,
        // which the end-to-end tests check.
        EXPECT_EQ(outcome.out.substr(0, c.dump.Text().size()), c.dump.Text()) << c.name;
        EXPECT_EQ(outcome.err.substr(0, c.err.size()), c.err) << c.name;
        // Accepts a run that ended normally or any failure status from 249 up, because the
        // connection that follows the dump is outside this test.
        EXPECT_TRUE(outcome.status == 0 || outcome.status >= 249) << c.name << ": " << outcome.status;
    }
}

// A log server that cannot be reached is a failure, not a run that ended:
// one line names the server and the reason, and the status is not 0.
TEST(DaemonCliTest, WithoutVerboseOnlyTheRefusedConnectionIsReported)
{
    TempDir dir;
    // syslog_port first, then the closed log server, so the only failure left is the refused
    // connection.
    dir.write("t.conf", "syslog_port=1514\n" + logServer);
    const Outcome outcome = RunDaemon(dir.path(), {"-s", "t.conf"});
    EXPECT_EQ(outcome.out, refusedOut);
    EXPECT_EQ(outcome.err, refusedErr);
    // 249 marks a failed connection, distinct from the 255 of setting errors and the 253 of help.
    EXPECT_EQ(outcome.status, 249);
}

TEST(DaemonCliTest, UnresolvableSyslogHostEndsWithARealErrorNumber)
{
    TempDir dir;
    dir.write("t.conf", "syslog_port=1514\n" + logServer);
    // A host name with a blank and '!' that the resolver cannot resolve; -v is given as well.
    const Outcome outcome = RunDaemon(dir.path(), {"-v", "-s", "t.conf", "-l", "bad host!"});
    // Exit code -5 must carry a system error number of 1 or more and a non-empty text.
    EXPECT_TRUE(std::regex_match(
        outcome.out,
        std::regex("Tarnwick terminated with exit code -5 \\(system error [1-9][0-9]*: .+\\)\n")))
        << outcome.out;
    // No "Success" in the output, which would be the text printed for error number 0.
    EXPECT_EQ(outcome.out.find("Success"), std::string::npos);
    // The line names the host and the resolver's answer.
    EXPECT_TRUE(std::regex_match(
        outcome.err, std::regex("Config error: Unable to resolve syslog server address 'bad host!': "
                                "[A-Z][^\\n]*\\.\n")))
        << outcome.err;
    // 251 is the status for a syslog host that does not resolve.
    EXPECT_EQ(outcome.status, 251);
}

// The daemon run in a directory of its own with the configuration file
// t.conf holding config, and the options after -s t.conf.
static Outcome RunWithConfig(const std::string &config, const std::vector<std::string> &options)
{
    // Each call gets its own directory, so t.conf never carries over between cases.
    TempDir dir;
    dir.write("t.conf", config);
    // -s t.conf comes before the options, so an option such as -o is checked after the file has
    // named the log server.
    std::vector<std::string> arguments{"-s", "t.conf"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return RunDaemon(dir.path(), arguments);
}

// A value that cannot be an address because of how it was written (quotes
// or a no-break space copied from a document, a port after the address, two
// values) is refused with what is wrong with it, for the log server's
// address before any connection and for the syslog host once it does not
// resolve.
TEST(DaemonCliTest, AnAddressWrittenWrongSaysWhatIsWrongWithIt)
{
    // Suffix for straight quotes. The rejected value is itself shown in single quotes, hence the
    // doubled quotes in the expected lines.
    const std::string quotes = "; the value holds quotes: write the address without them.\n";
    // Hint for a log server address with a port; it names both the clear and the authenticated
    // port settings.
    const std::string logPort =
        ": give the address alone, and the port with nexal_port, or nexal_auth_port (or -p) for the "
        "authenticated port";
    // For the syslog host the resolver's own text sits between this start and the hint, so those
    // cases check start and end separately.
    const std::string unresolved = "Config error: Unable to resolve syslog server address ";
    // The message names the two bytes, which the cases write out as escapes; in the echoed value
    // they appear lowercased, as \xc2\xa0.
    const std::string noBreakSpace =
        "; the value holds a no-break space (the bytes C2 A0): write the address without it";
    // start and end are the opening and closing text of standard error; status is 255 for the log
    // server address and 251 for the syslog host.
    const struct {
        std::string config;
        std::vector<std::string> options;
        std::string start, end; // of standard error
        int status;
    } cases[] = {
        {"nexal_ip = '127.0.0.1'\nnexal_port = 18184\n",
         {},
         "Config error: nexal_ip ''127.0.0.1'' in t.conf is not a dotted IPv4 address" + quotes,
         "",
         255},
        {"nexal_ip = \xE2\x80\x9C"
         "127.0.0.1\xE2\x80\x9D\nnexal_port = 18184\n",
         {},
         "Config error: nexal_ip '\\xe2\\x80\\x9c"
         "127.0.0.1\\xe2\\x80\\x9d' in t.conf is not a dotted IPv4 "
         "address; the value holds typographic quotes: write the address without them.\n",
         "",
         255},
        {"nexal_ip = 127.0.0.1:18184\nnexal_port = 18184\n",
         {},
         "Config error: nexal_ip '127.0.0.1:18184' in t.conf is not a dotted IPv4 address; the value holds a "
         "port (:18184)" +
             logPort + ".\n",
         "",
         255},
        {"nexal_ip = 127.0.0.1 127.0.0.2\nnexal_port = 18184\n",
         {},
         "Config error: nexal_ip '127.0.0.1 127.0.0.2' in t.conf is not a dotted IPv4 address; the value "
         "holds a blank: give one address.\n",
         "",
         255},
        {"nexal_ip = 127.0.0.1\xC2\xA0\nnexal_port = 18184\n",
         {},
         "Config error: nexal_ip '127.0.0.1\\xc2\\xa0' in t.conf is not a dotted IPv4 address" +
             noBreakSpace + ".\n",
         "",
         255},
        {logServer,
         {"-o", "127.0.0.1\xC2\xA0"
                "127.0.0.2"},
         "Invalid address '127.0.0.1\\xc2\\xa0"
         "127.0.0.2' for option -o (not a dotted IPv4 address" +
             noBreakSpace + ").\n",
         "",
         255},
        {logServer,
         {"-o", "127.0.0.1:18184"},
         "Invalid address '127.0.0.1:18184' for option -o (not a dotted IPv4 address; the value holds a port "
         "(:18184)" +
             logPort + ").\n",
         "",
         255},
        {logServer + "syslog_ip = '127.0.0.1'\n", {}, unresolved + "''127.0.0.1'': ", quotes, 251},
        {logServer + "syslog_ip = 127.0.0.1:42042\n",
         {},
         unresolved + "'127.0.0.1:42042': ",
         "; the value holds a port (:42042): give the address alone, and the port with syslog_port (or "
         "-t).\n",
         251},
        {logServer + "syslog_ip = 127.0.0.1 127.0.0.2\n",
         {},
         unresolved + "'127.0.0.1 127.0.0.2': ",
         "; the value holds a blank: give one address.\n",
         251},
        {logServer + "syslog_ip = 127.0.0.1\xC2\xA0\n",
         {},
         unresolved + "'127.0.0.1\\xc2\\xa0': ",
         noBreakSpace + ".\n",
         251},
        {logServer + "syslog_ip = 127.0.0.1\xC2\xA0"
                     "127.0.0.2\n",
         {},
         unresolved + "'127.0.0.1\\xc2\\xa0"
                      "127.0.0.2': ",
         noBreakSpace + ".\n",
         251},
    };
    for (const auto &c : cases) {
        const Outcome outcome = RunWithConfig(c.config, c.options);
        // Prefix check, since the resolver's wording in the middle is not fixed.
        EXPECT_EQ(outcome.err.substr(0, c.start.size()), c.start) << c.config << outcome.err;
        EXPECT_TRUE(outcome.err.ends_with(c.end)) << c.config << outcome.err;
        // Exactly one newline: the whole mistake is reported on a single line.
        EXPECT_EQ(Count(outcome.err, "\n"), 1) << outcome.err;
        EXPECT_TRUE(DaemonPagesQuote(outcome.err)) << outcome.err;
        // 255 means the run stopped on its settings; 251 that it stopped when the syslog host
        // failed to resolve.
        EXPECT_EQ(outcome.status, c.status) << c.config;
    }
}

// Each setting the daemon used to take silently, or to report without
// naming the file or option: the line it writes now (first on standard
// error) and how the run ends. Runs that go on end at the closed port.
TEST(DaemonCliTest, EachMistakeHasALineNamingItsFileOrOption)
{
    // Most cases start with this line so that the only mistake is the one the case adds.
    const std::string syslog = "syslog_port = 1514\n";
    // Same closing line as badOption, expected together with status 255.
    const std::string bad = "Tarnwick terminated with exit code -1 (Invalid config option specified)\n";
    // err is matched as a prefix, so later lines such as the refused connection go unchecked; out
    // and status must match exactly.
    const struct {
        const char *name;
        std::string config;
        std::vector<std::string> options;
        std::string err; // the first line on standard error
        std::string out;
        int status;
    } cases[] = {
        {"line without '='",
         syslog + logServer + "plain words\n",
         {},
         "Error on line 4 (plain words) in t.conf\n",
         refusedOut,
         249},
        {"misspelt keys",
         "syslog-port = 1514\nstat_intervall = 5\n" + logServer,
         {},
         "Config warning: unknown key \"stat_intervall\" in t.conf, ignored.\n"
         "Config warning: unknown key \"syslog-port\" in t.conf, ignored.\n",
         refusedOut,
         249},
        {"nexal_ip a host name",
         syslog + "nexal_ip = localhost\nnexal_port = 18184\n",
         {},
         "Config error: nexal_ip 'localhost' in t.conf is not a dotted IPv4 address.\n",
         bad,
         255},
        {"-o a host name",
         syslog + logServer,
         {"-o", "localhost"},
         "Invalid address 'localhost' for option -o (not a dotted IPv4 address).\n",
         bad,
         255},
        // The resolver would read octal parts and send every record to
        // 127.0.0.8; the run ends before its connection to the log server
        // (no line of the closed port).
        {"syslog_ip padded with zeros",
         syslog + logServer + "syslog_ip = 127.000.000.010\n",
         {},
         "Config error: syslog_ip '127.000.000.010' in t.conf is not a dotted IPv4 address: the parts '000', "
         "'000' and '010' have leading zeros, read as octal, so the resolver would send the records to "
         "127.0.0.8. Write four decimal numbers from 0 to 255 without leading zeros, or give a host name.\n",
         bad,
         255},
        {"no nexal_ip",
         syslog + "nexal_port = 18184\n",
         {},
         "Config error: no LEA server address in t.conf (nexal_ip) and no -o.\n",
         bad,
         255},
        {"no LEA port",
         syslog + "nexal_ip = 127.0.0.1\n",
         {},
         "Config error: no LEA port in t.conf (nexal_port or nexal_auth_port) and no -p.\n",
         bad,
         255},
        {"syslog_port text",
         "syslog_port = abc\n" + logServer,
         {},
         "Config error: invalid port 'abc' for syslog_port (not a decimal number).\n",
         bad,
         255},
        {"nexal_port a NUL",
         syslog + "nexal_ip = 127.0.0.1\n" + std::string("nexal_port=\0\n", 13),
         {},
         "Config error: invalid port '\\x00' for nexal_port (not a decimal number).\n",
         bad,
         255},
        {"nexal_auth_port text",
         syslog + "nexal_auth_port = abc\n" + logServer,
         {},
         "Config error: invalid port 'abc' for nexal_auth_port (not a decimal number).\n",
         bad,
         255},
        {"stat_interval text",
         syslog + "stat_interval = abc\n" + logServer,
         {},
         "Config error: invalid stat_interval 'abc' (not a decimal number).\n",
         bad,
         255},
        {"-t text",
         logServer,
         {"-t", "abc"},
         "Invalid port 'abc' for option -t (not a decimal number).\n",
         bad,
         255},
        {"-p a number and more",
         syslog + logServer,
         {"-p", " 80x"},
         "Invalid port ' 80x' for option -p (not a decimal number).\n",
         bad,
         255},
        // The library refuses such a name only once it starts.
        {"entity SIC name over 255 characters",
         syslog + logServer + "nexal_entity_sic_name = " + std::string(256, 'n') + "\n",
         {"-p", closedPort},
         "Config error: nexal_entity_sic_name '" + std::string(256, 'n') +
             "' in t.conf: longer than 255 characters.\n",
         bad,
         255},
        // Settings of the authenticated port while none is set: the daemon
        // would read the clear port in silence. The warning of the
        // misspelt key comes first.
        {"authenticated port misspelt",
         syslog + logServer + "nexal_auth_prot = 7185\nauth_type = sslca\nnexal_sslca_file = own.p12\n" +
             "nexal_sic_name = CN=tarnwick,O=site\nnexal_entity_sic_name = CN=server,O=site\n",
         {},
         "Config warning: unknown key \"nexal_auth_prot\" in t.conf, ignored.\n"
         "Config error: auth_type sslca, nexal_sslca_file, nexal_sic_name and nexal_entity_sic_name in "
         "t.conf are settings of the authenticated port, but neither nexal_auth_port nor -p sets one: the "
         "daemon would read the clear port " +
             closedPort +
             ", which carries the records without authentication or encryption. Set nexal_auth_port (or -p) "
             "to the log server's authenticated port; to read the clear port on purpose, remove those "
             "settings.\n",
         bad,
         255},
        {"-p 0 with a setting of the authenticated port",
         syslog + logServer + "nexal_shared_local_path = /tmp\n",
         {"-p", "0"},
         "Config error: nexal_shared_local_path in t.conf is a setting of the authenticated port, but "
         "neither nexal_auth_port nor -p sets one: the daemon would read the clear port " +
             closedPort +
             ", which carries the records without authentication or encryption. Set nexal_auth_port (or -p) "
             "to the log server's authenticated port; to read the clear port on purpose, remove that "
             "setting.\n",
         bad,
         255},
        // "none" is a method on either port, without a word.
        {"auth_type none on the clear port",
         syslog + logServer + "auth_type = none\n",
         {},
         refusedErr,
         refusedOut,
         249},
        {"auth_type none on the authenticated port",
         syslog + logServer + "auth_type = none\n",
         {"-p", closedPort},
         refusedErr,
         refusedOut,
         249},
    };
    // Each case gets a fresh directory through RunWithConfig.
    for (const auto &c : cases) {
        const Outcome outcome = RunWithConfig(c.config, c.options);
        // In "misspelt keys" the expected warnings name stat_intervall before syslog-port, the
        // reverse of the file's order, and the prefix check requires that order.
        EXPECT_EQ(outcome.err.substr(0, c.err.size()), c.err) << c.name << ":\n" << outcome.err;
        EXPECT_TRUE(DaemonPagesQuote(outcome.err)) << c.name;
        // Exact match: runs that go on must end with the refused line, and setting errors with the
        // bad-option line, with nothing after either.
        EXPECT_EQ(outcome.out, c.out) << c.name;
        // 249 for runs that reach the closed port, 255 for those stopped by a setting.
        EXPECT_EQ(outcome.status, c.status) << c.name;
    }
}
