/*
 * Exercises the configuration reader and the configuration manager through their public calls. The
 * NEXALConfigFile tests feed strip, ConvertAuthTypeStringToConst and Open with text or files
 * written to a TempDir, then read back keys, repeats and what Open printed on standard error. The
 * ConfigManagerTest cases do four things in turn. They build an Argv of daemon options around a
 * written file and call ConfigManager::Instance()->Initialize. They then check the getters, the
 * captured standard error and the captured system-log texts. Each case ends with
 * ConfigManager::Dispose, so the next Initialize starts from a fresh instance. Every case clears
 * CapturedSyslogMessages and starts CaptureStderr before Initialize, and each line printed is also
 * checked with DaemonPagesQuote.
 */
#include "app/config/ConfigManager.h"
#include "app/config/NEXALConfigFile.h"
#include "app/errors/LeaException.h"
#include "app/support/app_test_support.h"
#include "app/support/man_page_lines.h"
#include "support/shell_command.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using Tarnwick::ConfigManager;
using Tarnwick::NEXALConfigFile;

// Line ends (CR and LF) are dropped wherever they stand, so "va\r\nlue" joins to "value". Spaces,
// tabs and double quotes are trimmed only at the two ends, so inner quotes and single quotes stay
// as they are.
TEST(ConfigFileTest, StripRemovesLineEndsEverywhereAndBlanksTabsQuotesAtTheEnds)
{
    const struct {
        const char *text;
        const char *stripped;
    } cases[] = {
        {"  value  ", "value"},     {"\t\"quoted value\" ", "quoted value"},
        {"a \"b\" c", "a \"b\" c"}, {"va\r\nlue", "value"},
        {"\"\" \t\r\n", ""},        {"", ""},
        {"'single'", "'single'"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NEXALConfigFile::strip(c.text), c.stripped) << c.text;
}

// Only the exact lower-case names map to the constants 6 to 18. Every other text yields 5,
// including the empty one, a name in capitals and a name with a trailing space. "none" therefore
// gives the same 5 as an unknown text.
TEST(ConfigFileTest, AuthTypeNamesAreExactAndCaseSensitive)
{
    const struct {
        const char *text;
        int32_t type;
    } cases[] = {
        {"fwn1", 6},
        {"ssl", 7},
        {"sslca", 8},
        {"asym_sslca", 9},
        {"local", 10},
        {"sslca_comp", 11},
        {"sslca_rc4", 12},
        {"sslca_rc4_comp", 13},
        {"asym_sslca_comp", 14},
        {"asym_sslca_rc4", 15},
        {"asym_sslca_rc4_comp", 16},
        {"ssl_clear_nexal", 17},
        {"sslca_clear", 18},
        {"", 5},
        {"SSLCA", 5},
        {"sslca ", 5},
        {"none", 5},
        {"None", 5},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NEXALConfigFile::ConvertAuthTypeStringToConst(c.text), c.type) << c.text;
}

TEST(ConfigFileTest, ReadsKeysValuesCommentsAndReportsLinesWithoutEquals)
{
    TempDir dir;
    // The lines are: 1 a comment, 2 the first nexal_ip, 3 a line without '=', 4 blank, 5 a=b=c, 6
    // a repeat of nexal_ip, 7 an empty key, 8 empty=, 9 a quoted key, 10 hash, 11 a last line with
    // no line end.
    const std::string file = dir.write("t.conf", "# a comment line\n"
                                                 "  nexal_ip   =   \"192.0.2.1\"   # trailing comment\r\n"
                                                 "plain words here\n"
                                                 "\n"
                                                 "a=b=c\n"
                                                 "nexal_ip=192.0.2.99\n"
                                                 " = no key\n"
                                                 "empty=\n"
                                                 "\"quoted\" = \" x \"\n"
                                                 "hash=in#value\n"
                                                 "last=no line end");
    NEXALConfigFile config;
    testing::internal::CaptureStderr();
    ASSERT_EQ(config.Open(file), 0);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, "Error on line 3 (plain words here) in " + file + "\n");
    // Each line printed must also be quoted by the manual pages.
    EXPECT_TRUE(DaemonPagesQuote(errors));

    EXPECT_EQ(config.GetProperty("nexal_ip"), "192.0.2.1");
    // Only the first '=' splits the key from the value.
    EXPECT_EQ(config.GetProperty("a"), "b=c");
    EXPECT_TRUE(config.HasProperty("empty"));
    EXPECT_EQ(config.GetProperty("empty"), "");
    // The quoted key is stripped to quoted, and the value " x " loses its quotes and spaces to
    // become x.
    EXPECT_EQ(config.GetProperty("quoted"), "x");
    // A '#' starts a comment even inside a value, with no space before it.
    EXPECT_EQ(config.GetProperty("hash"), "in");
    EXPECT_EQ(config.GetProperty("last"), "no line end");
    // The line " = no key" stores nothing under the empty key.
    EXPECT_FALSE(config.HasProperty(""));
    EXPECT_FALSE(config.HasProperty("absent"));
    // An absent key reads as the empty string, the same as a key given with an empty value; only
    // HasProperty tells the two apart.
    EXPECT_EQ(config.GetProperty("absent"), "");
    // The reader says nothing of a repeat; it keeps the lines for the
    // daemon's warning. A line with an empty key names no key.
    const std::vector<NEXALConfigFile::RepeatedKey> repeated = config.RepeatedKeys();
    ASSERT_EQ(repeated.size(), 1u);
    EXPECT_EQ(repeated[0].key, "nexal_ip");
    // Line numbers count from 1, and the list holds the first line as well as the repeat.
    EXPECT_EQ(repeated[0].lines, (std::vector<int>{2, 6}));
    EXPECT_FALSE(config.StartsWithByteOrderMark());
}

TEST(ConfigFileTest, LineTextIsNeverAFormat)
{
    TempDir dir;
    // Conversion specifiers in the line reach standard error unchanged only if the line is passed
    // as an argument rather than as the format.
    const std::string file = dir.write("t.conf", "%s%n%x\n");
    NEXALConfigFile config;
    testing::internal::CaptureStderr();
    ASSERT_EQ(config.Open(file), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error on line 1 (%s%n%x) in " + file + "\n");
}

TEST(ConfigFileTest, CarriageReturnWithoutLineFeedIsReportedAndNeverMergesLines)
{
    // Each case gives the file's bytes, the line reported for a stray CR (0 for none) and the keys
    // that must be read.
    const struct {
        const char *name;
        std::string text;
        int badLine; // 0: no error
        std::vector<std::string> keys;
    } cases[] = {
        {"Mac line ends", "# settings\rnexal_ip=192.0.2.1\rsyslog_port=1514\r", 1, {}},
        {"one stray", "a=1\nb=2\rc=3\nd=4\r\r\n", 2, {"a", "d"}},
        {"at the end of the file", "a=1\r", 0, {"a"}},
    };
    for (const auto &c : cases) {
        TempDir dir;
        const std::string file = dir.write("t.conf", c.text);
        NEXALConfigFile config;
        testing::internal::CaptureStderr();
        ASSERT_EQ(config.Open(file), 0) << c.name;
        const std::string expected = c.badLine == 0
                                         ? ""
                                         : "Error on line " + std::to_string(c.badLine) + " of " + file +
                                               ": carriage return without line feed (Mac line ends?), "
                                               "line ignored\n";
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(errors, expected) << c.name;
        EXPECT_TRUE(DaemonPagesQuote(errors)) << c.name;
        // Every key is checked in every case, so a key read by mistake from a merged line fails as
        // surely as a missing one.
        for (const char *key : {"nexal_ip", "syslog_port", "a", "b", "c", "d"}) {
            const bool wanted = std::find(c.keys.begin(), c.keys.end(), key) != c.keys.end();
            EXPECT_EQ(config.HasProperty(key), wanted) << c.name << ": " << key;
        }
        // Where a is read, its value must not have taken in text from a following line.
        if (config.HasProperty("a")) {
            EXPECT_EQ(config.GetProperty("a"), "1") << c.name;
        }
    }
}

TEST(ConfigFileTest, OnlyReadableRegularFilesOpen)
{
    TempDir dir;
    const std::string regular = dir.write("t.conf", "nexal_ip=192.0.2.1\n");
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    // The devices are reached through symlinks: the refusal comes from the type of the file
    // reached, not of the link.
    std::filesystem::create_symlink("/dev/zero", dir.file("zero"));
    std::filesystem::create_symlink("/dev/urandom", dir.file("urandom"));
    std::filesystem::create_symlink(regular, dir.file("link"));
    NEXALConfigFile config;
    const struct {
        std::string path;
        const char *why;
    } refused[] = {
        {dir.path() + "/absent.conf", "No such file or directory"},
        {dir.path(), "not a regular file"},
        // Would block for a writer, or never end.
        {dir.file("fifo"), "not a regular file"},
        {dir.file("zero"), "not a regular file"},
        {dir.file("urandom"), "not a regular file"},
    };
    for (const auto &c : refused) {
        std::string why;
        // Open returns -1 and puts the reason in why. A missing file is worded as strerror gives
        // it.
        EXPECT_EQ(config.Open(c.path, &why), -1) << c.path;
        EXPECT_EQ(why, c.why) << c.path;
    }
    // Read as the size it states: /proc shows 0 bytes, and nothing is read.
    ASSERT_EQ(config.Open("/proc/self/mem"), 0);
    EXPECT_TRUE(config.Keys().empty());

    // A symlink to a regular file is followed and read.
    ASSERT_EQ(config.Open(dir.file("link")), 0);
    EXPECT_EQ(config.GetProperty("nexal_ip"), "192.0.2.1");
}

TEST(ConfigFileTest, OverLongLinesAreSkippedAndOversizedFilesRefused)
{
    TempDir dir;
    // 2 + 4094 = 4096 bytes before the line feed: the longest line that is kept.
    const std::string longest = "k=" + std::string(4094, 'v');
    const std::string file =
        dir.write("t.conf", longest + "\n" + "long=" + std::string(4092, 'v') + "\r\n" + "after=1");
    NEXALConfigFile config;
    testing::internal::CaptureStderr();
    ASSERT_EQ(config.Open(file), 0);
    const std::string errors = testing::internal::GetCapturedStderr();
    // Only the over-long line is skipped, and reading goes on with the next line.
    EXPECT_EQ(errors, "Error on line 2 of " + file + ": longer than 4096 bytes, line ignored\n");
    EXPECT_TRUE(DaemonPagesQuote(errors));
    EXPECT_EQ(config.GetProperty("k"), std::string(4094, 'v'));
    EXPECT_FALSE(config.HasProperty("long"));
    EXPECT_EQ(config.GetProperty("after"), "1");

    // Exactly the largest size read: 1023 comment lines and one setting of 1024 bytes each.
    std::string text;
    // Each line is 1023 '#' plus LF, 1024 bytes; 1023 of them make 1047552 bytes.
    for (int i = 0; i < 1023; ++i)
        text += std::string(1023, '#') + "\n";
    // The last line is also 1024 bytes, so the total is 1048576, the largest size accepted. Its
    // trailing spaces are stripped from the value.
    text += "a=1" + std::string(1020, ' ') + "\n";
    const std::string full = dir.write("full.conf", text);
    testing::internal::CaptureStderr();
    ASSERT_EQ(config.Open(full), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(config.GetProperty("a"), "1");

    // One byte past 1048576 refuses the whole file rather than reading part of it.
    const std::string big = dir.write("big.conf", std::string(1024 * 1024 + 1, '\n'));
    std::string why;
    EXPECT_EQ(config.Open(big, &why), -1);
    EXPECT_EQ(why, "larger than 1048576 bytes");
}

// Fixture for the ConfigManager cases; the tests below use dir and library from it without
// declaring them.
class ConfigManagerTest : public AppTest {};

TEST_F(ConfigManagerTest, StatisticsIntervalIsSecondsTimesAThousandOrOffWhenItDoesNotFit)
{
    // Each case gives the text after stat_interval=, the milliseconds expected, and whether the
    // out-of-range warning is printed. 0 gives 0 with no warning, though the warning names a range
    // starting at 1.
    const struct {
        const char *value;
        uint32_t milliseconds;
        bool warned;
    } cases[] = {
        {"30", 30000u, false},
        {"1", 1000u, false},
        {"0", 0u, false},
        {" 45\t", 45000u, false},
        // The timer takes a signed 32-bit number of milliseconds.
        {"2147483", 2147483000u, false},
        {"2147484", 0u, true},
        {"4294968", 0u, true}, // would wrap to 704 ms in 32 bits
        {"99999999999", 0u, true},
        {"-1", 0u, true},
    };
    // 2147483 × 1000 = 2147483000 fits under 2^31 − 1 = 2147483647. 2147484 × 1000 = 2147484000
    // does not, so statistics are turned off instead of the value being cut down.
    for (const auto &c : cases) {
        TempDir dir;
        const std::string file =
            dir.write("t.conf", std::string("stat_interval=") + c.value + "\n" + logServerLines);
        Argv argv{"tarnwick2syslog", "-s", file};
        CapturedSyslogMessages().clear();
        testing::internal::CaptureStderr();
        ConfigManager::Instance()->Initialize(argv.Count(), argv.Vector());
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ConfigManager::Instance()->GetStatInterval(), c.milliseconds) << c.value;
        // The warning quotes the value as written, spaces and tab included, and goes both to
        // standard error and to the system log.
        const std::string warning = std::string("Config warning: stat_interval ") + c.value +
                                    " is out of range (1 to 2147483 seconds), statistics are off.";
        EXPECT_EQ(errors, c.warned ? warning + "\n" : "") << c.value;
        EXPECT_TRUE(DaemonPagesQuote(errors)) << c.value;
        EXPECT_EQ(CapturedSyslogTexts(),
                  c.warned ? std::vector<std::string>{warning} : std::vector<std::string>{})
            << c.value;
        // Dispose drops the singleton, so the next Initialize starts from defaults.
        ConfigManager::Dispose();
    }
}

TEST_F(ConfigManagerTest, PortsOutsideSixteenBitsOrNotWhollyDecimalAreRefusedAsBadOptions)
{
    // Each case gives the options, the file text, the name the exception must give and the line
    // printed. A NUL in a value is shown escaped as \x00.
    const struct {
        std::vector<std::string> options;
        std::string config;
        const char *badOption; // null: accepted
        const char *message;   // on standard error, and in the system log for a key
    } cases[] = {
        {{"-t", "-1"}, "", "-t", "Invalid port '-1' for option -t (0 to 65535)."},
        {{"-t", "99999"}, "", "-t", "Invalid port '99999' for option -t (0 to 65535)."},
        {{"-p", "65536"}, "", "-p", "Invalid port '65536' for option -p (0 to 65535)."},
        {{"-p", "-99999999999"}, "", "-p", "Invalid port '-99999999999' for option -p (0 to 65535)."},
        {{},
         "syslog_port=70000\n",
         "syslog_port",
         "Config error: invalid port '70000' for syslog_port (0 to 65535)."},
        {{}, "nexal_port=-1\n", "nexal_port", "Config error: invalid port '-1' for nexal_port (0 to 65535)."},
        {{},
         "nexal_auth_port = 65536\n",
         "nexal_auth_port",
         "Config error: invalid port '65536' for nexal_auth_port (0 to 65535)."},
        // Text that is not wholly a decimal number never reads as 0, "not
        // given", nor as the number it begins with.
        {{"-t", "abc"}, "", "-t", "Invalid port 'abc' for option -t (not a decimal number)."},
        {{"-p", " 80x"}, "", "-p", "Invalid port ' 80x' for option -p (not a decimal number)."},
        {{"-t", ""}, "", "-t", "Invalid port '' for option -t (not a decimal number)."},
        {{},
         "syslog_port=abc\n",
         "syslog_port",
         "Config error: invalid port 'abc' for syslog_port (not a decimal number)."},
        {{},
         "nexal_port=1e3\n",
         "nexal_port",
         "Config error: invalid port '1e3' for nexal_port (not a decimal number)."},
        {{},
         std::string("nexal_auth_port=\0\n", 18),
         "nexal_auth_port",
         "Config error: invalid port '\\x00' for nexal_auth_port (not a decimal number)."},
        {{},
         "stat_interval=soon\n",
         "stat_interval",
         "Config error: invalid stat_interval 'soon' (not a decimal number)."},
        {{},
         "stat_interval=0.5\n",
         "stat_interval",
         "Config error: invalid stat_interval '0.5' (not a decimal number)."},
        {{"-t", " 65535 ", "-p", "0"}, "nexal_auth_port=+65535\nnexal_port=0\n", nullptr, nullptr},
    };
    for (const auto &c : cases) {
        const std::string file = dir.write("t.conf", WithLogServer(c.config));
        std::vector<std::string> arguments{"tarnwick2syslog", "-s", file};
        // Options follow "-s file", as typed on a command line.
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        Argv argv(arguments);
        // The case is named by its last argument and its file text. c_str() ends the text at the
        // NUL of the nexal_auth_port case.
        const std::string name = arguments.back() + " " + c.config.c_str();
        CapturedSyslogMessages().clear();
        testing::internal::CaptureStderr();
        try {
            ConfigManager::Instance()->Initialize(argv.Count(), argv.Vector());
            // This is reached only when Initialize did not throw, so a case that expects a refusal
            // fails here.
            EXPECT_EQ(c.badOption, nullptr) << name << " was accepted";
        } catch (const Tarnwick::LeaExceptionBadOption &e) {
            // For an accepted case the expected name is "(accepted)", which no bad option equals,
            // so a throw there fails.
            EXPECT_EQ(e.GetBadOption(), c.badOption != nullptr ? c.badOption : "(accepted)") << name;
        }
        const std::string errors = testing::internal::GetCapturedStderr();
        if (c.badOption == nullptr) {
            // In the accepted case -t " 65535 " sets the syslog port, so surrounding spaces are
            // allowed. -p 0 counts as not given, which leaves nexal_auth_port=+65535 from the
            // file, so a leading plus is allowed too.
            EXPECT_EQ(ConfigManager::Instance()->GetSyslogPort(), 65535);
            EXPECT_EQ(ConfigManager::Instance()->GetNEXALAuthPort(), 65535);
            EXPECT_EQ(errors, "");
        } else {
            EXPECT_EQ(errors, std::string(c.message) + "\n") << name;
            EXPECT_TRUE(DaemonPagesQuote(errors)) << name;
            // Options start with '-' and keys do not. Only a refused key is also written to the
            // system log; an option's refusal goes to standard error alone.
            const bool fromFile = c.badOption[0] != '-';
            EXPECT_EQ(CapturedSyslogTexts(),
                      fromFile ? std::vector<std::string>{c.message} : std::vector<std::string>{})
                << name;
        }
        ConfigManager::Dispose();
    }
}

// The names auth_type takes, as a line lists them.
static const std::string authTypeNames =
    "none, fwn1, ssl, sslca, asym_sslca, local, sslca_comp, sslca_rc4, sslca_rc4_comp, asym_sslca_comp, "
    "asym_sslca_rc4, asym_sslca_rc4_comp, ssl_clear_nexal, sslca_clear";

// The line's text with FILE replaced by the configuration file.
static std::string InFile(const std::string &text, const std::string &file)
{
    // Only the first FILE is replaced; a text without one comes back unchanged.
    const size_t at = text.find("FILE");
    return at == std::string::npos ? text : text.substr(0, at) + file + text.substr(at + 4);
}

// Checks that the lines (FILE for the configuration file) were written on
// standard error, which the caller captures, and in the system log, and
// that the manual pages quote each.
static void ExpectConfigLines(const std::vector<std::string> &expected, const std::string &file,
                              const std::string &name)
{
    std::vector<std::string> lines;
    std::string errors;
    // Builds the system-log texts and the standard-error text together, one line each, with a line
    // feed after every line on standard error.
    for (const std::string &line : expected) {
        lines.push_back(InFile(line, file));
        errors += lines.back() + "\n";
    }
    // Ends the capture the caller started, so an empty list expects nothing on either output.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), errors) << name;
    EXPECT_TRUE(DaemonPagesQuote(errors)) << name;
    EXPECT_EQ(CapturedSyslogTexts(), lines) << name;
}

// A byte-order mark that starts the file and a key given on several lines
// are each warned of once, on standard error and in the system log, and the
// file is read on: the key after the mark is read, and each key's first line
// wins. A mark anywhere else is text, and an unknown key has its own warning.
TEST_F(ConfigManagerTest, ByteOrderMarkAndRepeatedKeysAreWarnedOfOnceAndTheFirstLineWins)
{
    const std::string mark = "\xEF\xBB\xBF";
    const std::string repeated = "Config warning: repeated key ";
    // The repeat warning ends with this text, after the list of ignored lines.
    const std::string keepOne = "); keep one line of the key.";
    std::string elevenLines;
    for (int i = 1; i <= 11; ++i)
        elevenLines += "stat_interval=" + std::to_string(i) + "\n";
    // Each case gives the file text, the lines expected on standard error and in the system log
    // (FILE for the path), and the address, syslog port and interval read. 514 and 600000 are what
    // these cases show when the file sets no syslog_port or stat_interval.
    const struct {
        const char *name;
        std::string config;
        std::vector<std::string> lines; // on standard error and in syslog
        const char *address;
        int32_t syslogPort;
        uint32_t statInterval;
    } cases[] = {
        {"mark before the first key",
         mark + "nexal_ip=192.0.2.7\nnexal_port=18184\nnexal_ip=192.0.2.8\n",
         {"Config warning: FILE starts with a UTF-8 byte-order mark, skipped; save it without one.",
          repeated + "\"nexal_ip\" in FILE, the value of line 1 is used (ignored: line 3" + keepOne},
         "192.0.2.7",
         514,
         600000},
        {"mark before a comment",
         mark + "# settings\n" + logServerLines,
         {"Config warning: FILE starts with a UTF-8 byte-order mark, skipped; save it without one."},
         "192.0.2.1",
         514,
         600000},
        {"mark on a later line",
         logServerLines + mark + "syslog_port=1514\n",
         {"Config warning: unknown key \"\\xef\\xbb\\xbfsyslog_port\" in FILE, ignored."},
         "192.0.2.1",
         514,
         600000},
        {"three keys repeated, one on three lines",
         "syslog_port=1514\nstat_interval=5\nnexal_ip=192.0.2.7\nsyslog_port=2514\nnexal_port=18184\n"
         "# syslog_port=4514\nstat_interval=6\nsyslog_port=3514\nnexal_ip=192.0.2.8\n",
         {repeated + "\"nexal_ip\" in FILE, the value of line 3 is used (ignored: line 9" + keepOne,
          repeated + "\"stat_interval\" in FILE, the value of line 2 is used (ignored: line 7" + keepOne,
          repeated + "\"syslog_port\" in FILE, the value of line 1 is used (ignored: lines 4 and 8" +
              keepOne},
         "192.0.2.7",
         1514,
         5000},
        {"a key on eleven lines",
         elevenLines + logServerLines,
         {repeated +
          "\"stat_interval\" in FILE, the value of line 1 is used (ignored: lines 2, 3, 4, 5, 6, 7, "
          "8, 9 and 2 more" +
          keepOne},
         "192.0.2.1",
         514,
         1000},
        {"an unknown key repeated",
         "syslog-port=1514\n" + std::string(logServerLines) + "syslog-port=2514\n",
         {"Config warning: unknown key \"syslog-port\" in FILE, ignored."},
         "192.0.2.1",
         514,
         600000},
    };
    for (const auto &c : cases) {
        // dir serves every case; each write replaces t.conf.
        const std::string file = dir.write("t.conf", c.config);
        Argv argv{"tarnwick2syslog", "-s", file};
        CapturedSyslogMessages().clear();
        testing::internal::CaptureStderr();
        ConfigManager::Instance()->Initialize(argv.Count(), argv.Vector());
        ExpectConfigLines(c.lines, file, c.name);
        EXPECT_EQ(ConfigManager::Instance()->GetNEXALAddress(), c.address) << c.name;
        EXPECT_EQ(ConfigManager::Instance()->GetSyslogPort(), c.syslogPort) << c.name;
        EXPECT_EQ(ConfigManager::Instance()->GetStatInterval(), c.statInterval) << c.name;
        ConfigManager::Dispose();
    }
}

// A file saved as UTF-16 or UTF-32 holds NULs beside its characters: it is
// refused as a whole, naming its encoding, rather than read as lines of
// garbled keys; UTF-16 is known without a byte-order mark too. UTF-8
// beyond ASCII holds no NUL and is read. The bytes are the iconv tool's,
// made at test time; a marked file is the text behind U+FEFF, which iconv
// writes as the mark in the target's byte order.
TEST_F(ConfigManagerTest, AFileSavedAsUtf16OrUtf32IsRefusedNamingItsEncoding)
{
    // The comment holds non-ASCII UTF-8 characters, so the UTF-8 case shows that such bytes are
    // read.
    const std::string text =
        std::string("# the log server by the caf\xC3\xA9, 20 \xE2\x82\xAC a month\n") + logServerLines;
    const std::string mark = "\xEF\xBB\xBF"; // U+FEFF in UTF-8
    const struct {
        const char *target; // iconv's name of the encoding
        bool marked;
        std::string encoding; // as the refusal names it; empty for a file that is read
    } cases[] = {
        {"UTF-16LE", true, "UTF-16 (little-endian: it starts with the byte-order mark FF FE)"},
        {"UTF-16BE", true, "UTF-16 (big-endian: it starts with the byte-order mark FE FF)"},
        {"UTF-16LE", false, "UTF-16 (little-endian without a byte-order mark: every other byte is NUL)"},
        {"UTF-16BE", false, "UTF-16 (big-endian without a byte-order mark: every other byte is NUL)"},
        {"UTF-32LE", true, "UTF-32 (little-endian: it starts with the byte-order mark FF FE 00 00)"},
        {"UTF-32BE", true, "UTF-32 (big-endian: it starts with the byte-order mark 00 00 FE FF)"},
        {"UTF-8", false, ""},
    };
    for (const auto &c : cases) {
        const std::string name = std::string(c.target) + (c.marked ? " with a mark" : " without a mark");
        // The mark, when wanted, is written in UTF-8 and left to iconv to convert.
        const std::string source = dir.write("utf8.txt", c.marked ? mark + text : text);
        // command_output runs iconv and returns what it wrote, so the encoded bytes come from
        // iconv, not from the test.
        const std::string bytes =
            command_output("iconv -f UTF-8 -t " + std::string(c.target) + " '" + source + "'");
        // An empty result would mean iconv failed, and an empty file would test nothing.
        ASSERT_FALSE(bytes.empty()) << "iconv made nothing for " << name;
        const std::string file = dir.write("t.conf", bytes);
        Argv argv{"tarnwick2syslog", "-s", file};
        CapturedSyslogMessages().clear();
        testing::internal::CaptureStderr();
        // The UTF-8 file must read with no lines at all and give the address from logServerLines.
        if (c.encoding.empty()) {
            ConfigManager::Instance()->Initialize(argv.Count(), argv.Vector());
            ExpectConfigLines({}, file, name);
            EXPECT_EQ(ConfigManager::Instance()->GetNEXALAddress(), "192.0.2.1") << name;
            ConfigManager::Dispose();
            continue;
        }
        try {
            ConfigManager::Instance()->Initialize(argv.Count(), argv.Vector());
            // Reached only if Initialize did not refuse the file.
            ADD_FAILURE() << name << " was read";
        } catch (const Tarnwick::LeaExceptionBadOption &e) {
            // The refusal does not name -s, which is what a file that cannot be opened names.
            EXPECT_NE(e.GetBadOption(), "-s") << name;
        }
        // This is the only line, so no garbled key of the file is warned of.
        ExpectConfigLines({"Config error: FILE is saved as " + c.encoding + ": save it as UTF-8 or ASCII."},
                          file, name);
        ConfigManager::Dispose();
    }
}

// The warning names what auth_type takes, and the name that a text differs
// from in case alone.
TEST_F(ConfigManagerTest, UnknownAuthTypeKeepsTheDefaultAndIsReported)
{
    // listed and leftOut are the shared middle and end of every warning; a case hint goes between
    // them.
    const std::string listed = " auth_type in FILE takes " + authTypeNames + " (case-sensitive";
    const std::string leftOut = "; left out, the method is none.";
    // A case hint is added only where the text equals a name but for case, as with "SSLCA" and
    // "None". "ssl_clear" only begins a name and gets no hint. "none", an empty value and no
    // auth_type at all give 5 without a word.
    const struct {
        const char *line;
        int32_t type;
        std::string warning;
    } cases[] = {
        {"auth_type=SSLCA\n", 5,
         "Config warning: unknown auth_type \"SSLCA\", using auth type 5 (none)." + listed +
             ": \"sslca\", not \"SSLCA\")" + leftOut},
        {"auth_type=Asym_SSLCA_rc4\n", 5,
         "Config warning: unknown auth_type \"Asym_SSLCA_rc4\", using auth type 5 (none)." + listed +
             ": \"asym_sslca_rc4\", not \"Asym_SSLCA_rc4\")" + leftOut},
        {"auth_type=%s%n\n", 5,
         "Config warning: unknown auth_type \"%s%n\", using auth type 5 (none)." + listed + ")" + leftOut},
        {"auth_type=ssl_clear\n", 5,
         "Config warning: unknown auth_type \"ssl_clear\", using auth type 5 (none)." + listed + ")" +
             leftOut},
        {"auth_type=None\n", 5,
         "Config warning: unknown auth_type \"None\", using auth type 5 (none)." + listed +
             ": \"none\", not \"None\")" + leftOut},
        {"auth_type=none\n", 5, ""},
        {"auth_type=\n", 5, ""},
        {"nexal_ip=192.0.2.1\n", 5, ""},
    };
    for (const auto &c : cases) {
        TempDir dir;
        const std::string file = dir.write("t.conf", WithLogServer(c.line));
        Argv argv{"tarnwick2syslog", "-s", file};
        CapturedSyslogMessages().clear();
        testing::internal::CaptureStderr();
        ConfigManager::Instance()->Initialize(argv.Count(), argv.Vector());
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ConfigManager::Instance()->GetAuthType(), c.type) << c.line;
        if (!c.warning.empty()) {
            // The warning's FILE is replaced by the written path.
            const std::string warning = InFile(c.warning, file);
            EXPECT_EQ(errors, warning + "\n");
            EXPECT_TRUE(DaemonPagesQuote(errors)) << c.line;
            EXPECT_EQ(CapturedSyslogTexts(), std::vector<std::string>{warning});
        } else {
            EXPECT_EQ(errors, "");
            EXPECT_TRUE(CapturedSyslogTexts().empty());
        }
        ConfigManager::Dispose();
    }
}

// With an authenticated port in use, an unknown auth_type would silently drop
// the peer's authentication: the daemon refuses to start instead.
TEST_F(ConfigManagerTest, UnknownAuthTypeForTheAuthenticatedPortIsABadOption)
{
    // Unlike the warning, this refusal ends by asking for the method the log server takes.
    const std::string refused =
        "Config error: unknown auth_type \"SSLCA\" for the authenticated port. auth_type "
        "in FILE takes " +
        authTypeNames + " (case-sensitive: \"sslca\", not \"SSLCA\"): set the one the log server takes.";
    // The authenticated port may come from nexal_auth_port in the file or from -p; either one
    // makes the unknown text a refusal. A known name, none, or no auth_type is accepted.
    const struct {
        const char *name;
        std::string config;
        std::vector<std::string> options;
        bool accepted;
    } cases[] = {
        {"port from the file", "auth_type=SSLCA\nnexal_auth_port=18190\n", {}, false},
        {"port from -p", "auth_type=SSLCA\n", {"-p", "18190"}, false},
        {"known type", "auth_type=sslca\nnexal_auth_port=18190\n", {}, true},
        {"none", "auth_type=none\nnexal_auth_port=18190\n", {}, true},
        {"no type", "nexal_auth_port=18190\n", {}, true},
    };
    // One TempDir holds every case's file; each case overwrites t.conf.
    TempDir dir;
    for (const auto &c : cases) {
        const std::string file = dir.write("t.conf", c.config + logServerLines);
        std::vector<std::string> arguments{"tarnwick2syslog", "-s", file};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        Argv argv(arguments);
        CapturedSyslogMessages().clear();
        testing::internal::CaptureStderr();
        try {
            ConfigManager::Instance()->Initialize(argv.Count(), argv.Vector());
            EXPECT_TRUE(c.accepted) << c.name << " was accepted";
        } catch (const Tarnwick::LeaExceptionBadOption &e) {
            EXPECT_FALSE(c.accepted) << c.name << " was refused";
            // The refusal names the key auth_type, not the port setting.
            EXPECT_EQ(e.GetBadOption(), "auth_type") << c.name;
        }
        const std::string errors = testing::internal::GetCapturedStderr();
        // Standard error and the system log carry the same refusal line, and accepted cases print
        // nothing.
        EXPECT_EQ(errors, c.accepted ? "" : InFile(refused, file) + "\n") << c.name;
        EXPECT_TRUE(DaemonPagesQuote(errors)) << c.name;
        EXPECT_EQ(CapturedSyslogTexts(),
                  c.accepted ? std::vector<std::string>{} : std::vector<std::string>{InFile(refused, file)})
            << c.name;
        ConfigManager::Dispose();
    }
}

// The shared local directory is handed to the library as it is written;
// one that is missing or not a directory is refused here, by name, since
// the library only answers that it could not create its environment.
// The library's check of the directory decides; its reason is named with
// the key and the file, on standard error and in the system log.
TEST_F(ConfigManagerTest, SharedLocalPathIsCheckedByTheLibrary)
{
    // The cases are the test's own directory and an empty value, both accepted, and a missing path
    // and a relative one. The last two are refused with whatever reason is put in
    // library.checkRefusals.
    const struct {
        std::string value;
        std::string reason; // the library's refusal; empty: accepted
    } cases[] = {
        {dir.path(), ""},
        {"", ""},
        {dir.file("absent"), "No such file or directory"},
        {"relative", "a relative path must begin with \"./\" or \"../\""},
    };
    for (const auto &c : cases) {
        // nexal_auth_port is set, so the shared path is not refused as a setting of an absent
        // authenticated port.
        const std::string file = dir.write("t.conf", "nexal_shared_local_path=" + c.value +
                                                         "\nnexal_auth_port=18190\n" + logServerLines);
        // Both are cleared so one case's refusal and recorded checks do not carry into the next.
        library.checkRefusals.clear();
        library.calls.clear();
        if (!c.reason.empty())
            library.checkRefusals["directory " + c.value] = c.reason;
        Argv argv{"tarnwick2syslog", "-s", file};
        CapturedSyslogMessages().clear();
        testing::internal::CaptureStderr();
        try {
            ConfigManager::Instance()->Initialize(argv.Count(), argv.Vector());
            EXPECT_EQ(c.reason, "") << c.value << " was accepted";
            // An accepted path is returned exactly as written.
            EXPECT_EQ(ConfigManager::Instance()->GetSharedLocalPath(), c.value);
        } catch (const Tarnwick::LeaExceptionBadOption &e) {
            EXPECT_NE(c.reason, "") << c.value << " was refused";
            EXPECT_EQ(e.GetBadOption(), "nexal_shared_local_path") << c.value;
        }
        // An empty value is no directory, and is not checked.
        EXPECT_EQ(library.calls, c.value.empty() ? std::vector<std::string>{}
                                                 : std::vector<std::string>{"check directory " + c.value});
        // The library's reason follows the key, the value and the file, and a full stop ends the
        // line.
        const std::string refused =
            "Config error: nexal_shared_local_path '" + c.value + "' in " + file + ": " + c.reason + ".";
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(errors, c.reason.empty() ? "" : refused + "\n") << c.value;
        EXPECT_TRUE(DaemonPagesQuote(errors)) << c.value;
        EXPECT_EQ(CapturedSyslogTexts(),
                  c.reason.empty() ? std::vector<std::string>{} : std::vector<std::string>{refused})
            << c.value;
        ConfigManager::Dispose();
    }
}

// Settings that only the authenticated port uses, given while neither
// nexal_auth_port nor -p sets one (-p 0 counts as not given): the daemon
// would read the clear port, unauthenticated and unencrypted, in silence.
// One line names them, after the warnings of the file, and nothing is
// asked of the library.
TEST_F(ConfigManagerTest, SettingsOfTheAuthenticatedPortWithoutOneAreRefused)
{
    // names holds two name settings, and sslca adds a method and a file. all adds the CA
    // fingerprint and the shared directory, six settings in all.
    const std::string names =
        "nexal_sic_name = CN=tarnwick,O=site\nnexal_entity_sic_name = CN=server,O=site\n";
    const std::string sslca = "auth_type = sslca\nnexal_sslca_file = own.p12\n" + names;
    const std::string all = sslca + "nexal_sslca_server_ca_sha1 = 00:11\nnexal_shared_local_path = /srv\n";
    // The line that names the settings (one of them alone, or several).
    const auto refused = [](const std::string &named, bool one) {
        // one chooses the singular wording. The message also names 18184 as the clear port that
        // would be read instead.
        return "Config error: " + named + " in FILE " + (one ? "is a setting" : "are settings") +
               " of the authenticated port, but neither nexal_auth_port nor -p sets one: the daemon would "
               "read the clear port 18184, which carries the records without authentication or encryption. "
               "Set nexal_auth_port (or -p) to the log server's authenticated port; to read the clear "
               "port on purpose, remove " +
               (one ? "that setting." : "those settings.");
    };
    // This is the warning an unknown method gives on its own, before any refusal.
    const std::string unknownAuth =
        "Config warning: unknown auth_type \"SSLCA\", using auth type 5 (none). "
        "auth_type in FILE takes " +
        authTypeNames + " (case-sensitive: \"sslca\", not \"SSLCA\"); left out, the method is none.";
    // A misspelt key is warned of and ignored, so no authenticated port is set and the refusal
    // still follows. auth_type is named with its value, as in "auth_type sslca", and several
    // settings are joined by commas and a final "and". An unknown method counts as none and is not
    // named, and empty values count as not given.
    const struct {
        const char *name;
        std::string config;
        std::vector<std::string> options;
        std::vector<std::string> lines; // on standard error and in syslog; a refusal last
        bool refused;
    } cases[] = {
        {"authenticated port misspelt",
         "nexal_auth_prot = 7185\n" + sslca,
         {},
         {"Config warning: unknown key \"nexal_auth_prot\" in FILE, ignored.",
          refused("auth_type sslca, nexal_sslca_file, nexal_sic_name and nexal_entity_sic_name", false)},
         true},
        {"every one",
         all,
         {"-p", "0"},
         {refused("auth_type sslca, nexal_sslca_file, nexal_sic_name, nexal_entity_sic_name, "
                  "nexal_sslca_server_ca_sha1 and nexal_shared_local_path",
                  false)},
         true},
        {"a method alone", "auth_type = fwn1\n", {}, {refused("auth_type fwn1", true)}, true},
        {"the CA's fingerprint alone",
         "nexal_sslca_server_ca_sha1 = 00:11\n",
         {},
         {refused("nexal_sslca_server_ca_sha1", true)},
         true},
        {"the shared directory alone",
         "nexal_shared_local_path = /srv\n",
         {},
         {refused("nexal_shared_local_path", true)},
         true},
        // A text that names no method is none, with its own warning.
        {"an unknown method and a name",
         "auth_type = SSLCA\nnexal_sic_name = CN=tarnwick,O=site\n",
         {},
         {unknownAuth, refused("nexal_sic_name", true)},
         true},
        {"an unknown method alone", "auth_type = SSLCA\n", {}, {unknownAuth}, false},
        {"none", "auth_type = none\n", {}, {}, false},
        {"empty values", "auth_type =\nnexal_sic_name =\nnexal_sslca_file =\n", {}, {}, false},
        {"nexal_auth_port", "nexal_auth_port = 7185\n" + sslca, {}, {}, false},
        {"-p", sslca, {"-p", "7185"}, {}, false},
    };
    for (const auto &c : cases) {
        const std::string file = dir.write("t.conf", c.config + logServerLines);
        std::vector<std::string> arguments{"tarnwick2syslog", "-s", file};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        Argv argv(arguments);
        // Cleared so the check below sees only the calls made in this case.
        library.calls.clear();
        CapturedSyslogMessages().clear();
        testing::internal::CaptureStderr();
        try {
            ConfigManager::Instance()->Initialize(argv.Count(), argv.Vector());
            EXPECT_FALSE(c.refused) << c.name << " was accepted";
        } catch (const Tarnwick::LeaExceptionBadOption &e) {
            EXPECT_TRUE(c.refused) << c.name << " was refused";
            // The refusal names nexal_auth_port, the setting that is missing.
            EXPECT_EQ(e.GetBadOption(), "nexal_auth_port") << c.name;
        }
        ExpectConfigLines(c.lines, file, c.name);
        if (c.refused) {
            // A refused case asks nothing of the library, not even the checks of its settings.
            EXPECT_EQ(library.calls, std::vector<std::string>{}) << c.name;
        }
        ConfigManager::Dispose();
    }
}

TEST_F(ConfigManagerTest, UnopenableConfigFileIsReportedOnStandardErrorAndSyslog)
{
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    const struct {
        std::string path;
        const char *why;
    } cases[] = {
        {dir.path() + "/absent.conf", "No such file or directory"},
        {dir.path(), "not a regular file"},
        {dir.file("fifo"), "not a regular file"},
    };
    // The paths fail to open for three different reasons: missing, a directory, and a FIFO.
    for (const auto &[path, why] : cases) {
        Argv argv{"tarnwick2syslog", "-s", path};
        CapturedSyslogMessages().clear();
        testing::internal::CaptureStderr();
        try {
            ConfigManager::Instance()->Initialize(argv.Count(), argv.Vector());
            ADD_FAILURE() << path << " was accepted";
        } catch (const Tarnwick::LeaExceptionBadOption &e) {
            // A file that cannot be opened is blamed on -s, the option that named it.
            EXPECT_EQ(e.GetBadOption(), "-s");
        }
        // The fixed line, then the file and why.
        const std::string named = "Config file " + path + ": " + why + ".";
        const std::string errors = testing::internal::GetCapturedStderr();
        // Two lines: the fixed one first, then the path and the reason Open gave.
        EXPECT_EQ(errors, "Config file missing or inaccessable.\n" + named + "\n");
        EXPECT_TRUE(DaemonPagesQuote(errors)) << path;
        EXPECT_EQ(CapturedSyslogTexts(),
                  (std::vector<std::string>{"Config file missing or inaccessable.", named}));
        ConfigManager::Dispose();
    }
}

TEST_F(ConfigManagerTest, LibraryDebugLevelIsSetOnlyOnceTheConfigurationFileIsRead)
{
    const std::string file = dir.write("t.conf", std::string("syslog_port=1514\n") + logServerLines);
    // -V sets the level to "5" only when -s names a file that is read. -V alone or with a missing
    // file leaves the variable unset, and so does -s without -V.
    const struct {
        std::vector<std::string> arguments;
        const char *level; // null: the environment is left alone
    } cases[] = {
        {{"-V", "-s", file}, "5"},
        {{"-s", file}, nullptr},
        {{"-V"}, nullptr},
        {{"-V", "-s", dir.path() + "/absent.conf"}, nullptr},
    };
    for (const auto &c : cases) {
        // Unset before each case, so a level left by an earlier case cannot pass for one set now.
        unsetenv("NEXAL_DEBUG_LEVEL");
        std::vector<std::string> arguments{"tarnwick2syslog"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        Argv argv(arguments);
        testing::internal::CaptureStderr();
        // The missing file throws. Only the environment is checked, so the refusal is ignored
        // here.
        try {
            ConfigManager::Instance()->Initialize(argv.Count(), argv.Vector());
        } catch (const Tarnwick::LeaExceptionBadOption &) {
        }
        // The captured text is discarded; only the environment matters.
        testing::internal::GetCapturedStderr();
        const char *level = std::getenv("NEXAL_DEBUG_LEVEL");
        EXPECT_EQ(level != nullptr ? std::string(level) : "(unset)", c.level != nullptr ? c.level : "(unset)")
            << arguments.back();
        ConfigManager::Dispose();
    }
    // Left unset so the tests that follow start without it.
    unsetenv("NEXAL_DEBUG_LEVEL");
}

// A syslog host made only of digits and dots that is not four decimal
// numbers from 0 to 255 without leading zeros is refused before anything
// resolves it: the resolver would read octal parts or a short form and send
// the records to another host in silence. The addresses are what glibc's
// gethostbyname and inet_aton gave for each value. -l names itself, except
// -l 127.0.0.1, which counts as not given.
TEST_F(ConfigManagerTest, ASyslogHostOfDigitsAndDotsMustBeADottedAddress)
{
    // to and nowhere end each reason: either the address the resolver would reach, or that it
    // would find none.
    const std::string to = ", so the resolver would send the records to ";
    const std::string nowhere = ", so the resolver would find no address in it";
    // Wording of a refusal for syslog_ip in the file; FILE stands for the path.
    const auto inFile = [](const std::string &value, const std::string &reason) {
        return "Config error: syslog_ip '" + value + "' in FILE is not a dotted IPv4 address: " + reason +
               ". Write four decimal numbers from 0 to 255 without leading zeros, or give a host name.";
    };
    // Wording for -l, with the reason in parentheses and no advice.
    const auto fromOption = [](const std::string &value, const std::string &reason) {
        return "Invalid address '" + value + "' for option -l (not a dotted IPv4 address: " + reason + ").";
    };
    // Some traced values: "127.8" is a short form whose last part fills the last three bytes,
    // giving 127.0.0.8. The octal part "0127" is 1×64 + 2×8 + 7 = 87. In "1.300", 300 = 1×256 + 44
    // fills the last two bytes, giving 1.0.1.44. "2130706433" read as one 32-bit number is
    // 127×2^24 + 1, which is 127.0.0.1. Names with letters such as "1host.example" are host names
    // and are accepted.
    const struct {
        std::string syslogIp; // none in the file when empty
        std::vector<std::string> options;
        std::string line; // the refusal; empty: accepted
    } cases[] = {
        {"127.000.000.010",
         {},
         inFile("127.000.000.010",
                "the parts '000', '000' and '010' have leading zeros, read as octal" + to + "127.0.0.8")},
        {"127.0.0.010",
         {},
         inFile("127.0.0.010", "the part '010' has a leading zero, read as octal" + to + "127.0.0.8")},
        {"127.8", {}, inFile("127.8", "it has 2 parts, not 4" + to + "127.0.0.8")},
        {"127.0.8", {}, inFile("127.0.8", "it has 3 parts, not 4" + to + "127.0.0.8")},
        {"2130706433", {}, inFile("2130706433", "the part '2130706433' is above 255" + to + "127.0.0.1")},
        {"0127.0.0.1",
         {},
         inFile("0127.0.0.1", "the part '0127' has a leading zero, read as octal" + to + "87.0.0.1")},
        {"127.0.0.01",
         {},
         inFile("127.0.0.01", "the part '01' has a leading zero, read as octal" + to + "127.0.0.1")},
        {"127.16777215",
         {},
         inFile("127.16777215", "the part '16777215' is above 255" + to + "127.255.255.255")},
        {"00", {}, inFile("00", "the part '00' has a leading zero, read as octal" + to + "0.0.0.0")},
        {"0", {}, inFile("0", "it has 1 part, not 4" + to + "0.0.0.0")},
        {"127.0.0.256", {}, inFile("127.0.0.256", "the part '256' is above 255" + nowhere)},
        {"1.2.3.4.5", {}, inFile("1.2.3.4.5", "it has 5 parts, not 4" + nowhere)},
        {"127..0.1", {}, inFile("127..0.1", "it has an empty part" + nowhere)},
        {"127.0.0.1.", {}, inFile("127.0.0.1.", "it has an empty part" + nowhere)},
        {".127.0.0.1", {}, inFile(".127.0.0.1", "it has an empty part" + nowhere)},
        {"4294967296", {}, inFile("4294967296", "the part '4294967296' is above 255" + nowhere)},
        {"09.1.1.1", {}, inFile("09.1.1.1", "the part '09' has a leading zero, read as octal" + nowhere)},
        // Of several mistakes, the first in the order the line names them.
        {"1..010", {}, inFile("1..010", "it has an empty part" + nowhere)},
        {"010.1.2.3.4", {}, inFile("010.1.2.3.4", "it has 5 parts, not 4" + nowhere)},
        {"0300.0.0.256",
         {},
         inFile("0300.0.0.256", "the part '0300' has a leading zero, read as octal" + nowhere)},
        {"010.2", {}, inFile("010.2", "the part '010' has a leading zero, read as octal" + to + "8.0.0.2")},
        {"1.300", {}, inFile("1.300", "the part '300' is above 255" + to + "1.0.1.44")},
        // -l wins over the file, and is named.
        {"",
         {"-l", "127.0.0.010"},
         fromOption("127.0.0.010", "the part '010' has a leading zero, read as octal" + to + "127.0.0.8")},
        {"192.0.2.7", {"-l", "127.8"}, fromOption("127.8", "it has 2 parts, not 4" + to + "127.0.0.8")},
        {"", {"-l", "1.2.3.4.5"}, fromOption("1.2.3.4.5", "it has 5 parts, not 4" + nowhere)},
        {"127.8", {"-l", "127.0.0.1"}, inFile("127.8", "it has 2 parts, not 4" + to + "127.0.0.8")},
        {"127.0.0.1", {}, ""},
        {"0.0.0.0", {}, ""},
        {"192.0.2.7", {}, ""},
        {"255.255.255.255", {}, ""},
        {"syslog.example", {}, ""},
        {"1host.example", {}, ""},
        {"127.8", {"-l", "syslog.example"}, ""},
    };
    for (const auto &c : cases) {
        const std::string file = dir.write(
            "t.conf", (c.syslogIp.empty() ? "" : "syslog_ip = " + c.syslogIp + "\n") + logServerLines);
        std::vector<std::string> arguments{"tarnwick2syslog", "-s", file};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        Argv argv(arguments);
        // Names the case by the file value and the last option.
        const std::string name = c.syslogIp + " " + (c.options.empty() ? "" : c.options.back());
        const bool fromFile = c.options.empty() || c.options.back() == "127.0.0.1";
        CapturedSyslogMessages().clear();
        testing::internal::CaptureStderr();
        try {
            ConfigManager::Instance()->Initialize(argv.Count(), argv.Vector());
            EXPECT_EQ(c.line, "") << name << " was accepted";
            // With options the address is the -l value; otherwise it is the file's.
            EXPECT_EQ(ConfigManager::Instance()->GetSyslogAddress(),
                      c.options.empty() ? c.syslogIp : c.options.back())
                << name;
        } catch (const Tarnwick::LeaExceptionBadOption &e) {
            EXPECT_NE(c.line, "") << name << " was refused";
            EXPECT_EQ(e.GetBadOption(), fromFile ? "syslog_ip" : "-l") << name;
        }
        // File refusals are checked on both standard error and the system log, and accepted cases
        // expect nothing on either.
        if (c.line.empty() || fromFile) {
            ExpectConfigLines(c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line},
                              file, name);
        } else {
            // An option's refusal goes to standard error alone, as -o's does.
            const std::string errors = testing::internal::GetCapturedStderr();
            EXPECT_EQ(errors, c.line + "\n") << name;
            EXPECT_TRUE(DaemonPagesQuote(errors)) << name;
            EXPECT_TRUE(CapturedSyslogTexts().empty()) << name;
        }
        ConfigManager::Dispose();
    }
}
