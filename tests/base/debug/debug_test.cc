/*
 * Checks the error and debug reporting facility: prefix building, line gating, hooks, the
 * administrator sink, hex dumps, topic thresholds read from environment entries, plain and cyclic
 * log files, and the ELG file parameters. Every test runs in the Debug fixture, which puts the
 * facility's global settings back before and after it, so tests share only process globals and
 * must not depend on each other's order. Output is observed in two ways: by capturing standard
 * error, or by installing collect_hook_line as a hook that stores each line. Log files are written
 * into a temporary directory that each test gets for itself.
 */
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "base/debug/internal/debug_internal.h"

#include "support/temp_dir.h"
#include "support/text_file.h"

namespace fs = std::filesystem;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Lines the installed hook received, in arrival order; SetUp clears it so each test sees only its
// own lines.
std::vector<std::string> hook_lines;

// Returns 7 so that MessageRoomRules and ErrorHookTakesErrorLines can check that herror_func and
// error pass the hook's result back to their caller.
int collect_hook_line(const char *text, void *)
{
    hook_lines.emplace_back(text);
    return 7;
}

std::string host()
{
    // The buffer starts zeroed and gethostname is given one byte less than its size, so the name
    // stays terminated even when it is cut short; tests expect this text after "]@" in prefixes.
    char buf[64] = {};
    gethostname(buf, sizeof buf - 1);
    return buf;
}

// Cyclic file records live for the whole process; a list that is never freed
// keeps them reachable for the leak checker.
std::vector<CyclicFile *> *const kept_files = new std::vector<CyclicFile *>;
// Skips null so a failed open adds nothing, and returns its argument so it can wrap an open call
// inline.
CyclicFile *keep(CyclicFile *cf)
{
    if (cf)
        kept_files->push_back(cf);
    return cf;
}

// Puts back the facility's initial settings and closes the logs a test
// opened, so that no setting leaks into the next test.
void restore_initial_settings()
{
    TdRemoveAllTopics();
    TdDbgOpt = 0;
    // The same option word as the first prefix case, which there produces the process, thread,
    // host and time parts.
    TdDefaultOpt = 0x103E;
    ErrorDefaultOpt = 0x0080;
    dodebugprt = 0;
    fw_seterrorfunc(nullptr, nullptr);
    fw_set_dbgerrorfunc(nullptr, nullptr);
    fw_set_adminfunc(nullptr, nullptr);
    SetApplicationName(nullptr);
    // The current cyclic log is closed before the pointer is cleared; clearing alone would leave
    // its file open into the next test.
    CyclicFileClose(keep(CyclicLogFile));
    CyclicLogFile = nullptr;
    CyclicLogSize = 0;
    NumberOfLogFiles = 0;
    // An empty path leaves no plain log open, as PlainLogSwitching checks through a null handle.
    // The call is repeated because the facility also remembers the log before the current one.
    TdSetLog("");
    TdSetLog("");
}

// Every test starts from the facility's initial settings and leaves them so.
class Debug : public testing::Test {
protected:
    void SetUp() override
    {
        // Restoring here as well as in TearDown means a test starts clean even if something
        // changed the globals outside the fixture.
        restore_initial_settings();
        hook_lines.clear();
        dir = scratch.path();
    }
    void TearDown() override { restore_initial_settings(); }
    // Gives each test a fresh directory for its log files; dir is copied from it in SetUp.
    TempDir scratch;
    fs::path dir;
};

TEST_F(Debug, PrefixFollowsOptionWord)
{
    const std::string pid = std::to_string(getpid());
    // The thread number comes from the raw gettid syscall and is printed unsigned, matching how
    // the prefix shows it.
    const std::string tid = std::to_string((unsigned)syscall(SYS_gettid));
    struct tm dec10 = {};
    // Only the day, month and clock fields are set; the expected texts use none of the others.
    // tm_mon is zero-based, so 11 prints as Dec and 0 as Jan.
    dec10.tm_mday = 10, dec10.tm_mon = 11, dec10.tm_hour = 22, dec10.tm_min = 5, dec10.tm_sec = 1;
    struct tm jan3 = {};
    jan3.tm_mday = 3, jan3.tm_mon = 0, jan3.tm_hour = 7, jan3.tm_min = 0, jan3.tm_sec = 9;
    // td__BuildPrefix takes the option word, topic, mid and time explicitly, so every expected
    // text is fixed. For jan3 the time prints as "[3 Jan  7:00:09]": the day is unpadded and hour
    // 7 gets a leading blank. A set TOPIC bit with an empty topic gives "[]", while a null topic
    // and mid give only the trailing blank.
    struct Case {
        uint32_t opt;
        const char *app;
        const char *topic;
        const char *mid;
        const struct tm *tm;
        std::string want;
    } cases[] = {
        {0x103E, nullptr, "", nullptr, &dec10, "[ " + pid + " " + tid + "]@" + host() + "[10 Dec 22:05:01] "},
        {0x103E, "fwd", "", nullptr, &dec10,
         "[fwd " + pid + " " + tid + "]@" + host() + "[10 Dec 22:05:01] "},
        // Day unpadded, hour padded with a blank.
        {TD_OPT_TIME, nullptr, nullptr, nullptr, &jan3, "[3 Jan  7:00:09] "},
        // No local time: a single blank stands for the time part.
        {TD_OPT_TIME, nullptr, nullptr, nullptr, nullptr, "  "},
        {TD_OPT_STDERR2LOG, nullptr, nullptr, nullptr, &dec10, " "},
        {TD_OPT_TID, nullptr, nullptr, nullptr, &dec10, "[ " + tid + "] "},
        {TD_OPT_PROG, nullptr, nullptr, nullptr, &dec10, " "},
        {TD_OPT_PROG | TD_OPT_HOST, "app", nullptr, nullptr, &dec10, "[app]@" + host() + " "},
        {TD_OPT_TIME | TD_OPT_TIME_BLANK | TD_OPT_TOPIC | TD_OPT_MID, nullptr, "conn", "M7", &dec10,
         "[10 Dec 22:05:01] [conn][MID=M7] "},
        {TD_OPT_TOPIC, nullptr, "", nullptr, &dec10, "[] "},
        {TD_OPT_TOPIC | TD_OPT_MID, nullptr, nullptr, nullptr, &dec10, " "},
    };
    for (const Case &c : cases) {
        SetApplicationName(c.app);
        char buf[512];
        // The result is taken as the first len bytes, so the check does not depend on buf being
        // terminated.
        int len = td__BuildPrefix(c.opt, c.topic, c.mid, c.tm, buf, sizeof buf);
        EXPECT_EQ(std::string(buf, len), c.want) << "opt " << std::hex << c.opt;
    }
}

TEST_F(Debug, GatedDebugLineOnStderr)
{
    errno = EACCES;
    CaptureStderr();
    // dodebugprt is 0 here, yet the line is written: calling herror_func directly bypasses the
    // gate that TD_DEBUG_LINE checks. With err -1, the errno set just before (EACCES) supplies
    // "Permission denied".
    herror_func(0, -1, "open %s", "x");
    std::string line = GetCapturedStderr();
    std::string head = "[ " + std::to_string(getpid()) + " " + std::to_string((unsigned)syscall(SYS_gettid)) +
                       "]@" + host() + "[";
    ASSERT_EQ(line.compare(0, head.size(), head), 0) << line;
    // The time pattern allows a one- or two-digit day, a three-letter month, and an hour whose
    // first character is a blank, 1 or 2.
    EXPECT_THAT(line, testing::MatchesRegex(".*\\[[0-9]+ [A-Z][a-z][a-z] [ 12][0-9]:[0-5][0-9]:[0-6][0-9]\\] "
                                            "open x: Permission denied\n"));
}

TEST_F(Debug, ErrorLines)
{
    // A positive err names the errno to report, -1 takes the errno current at the call, and 0 adds
    // no error text. The leading blank is the prefix that the error option word gives here.
    struct Case {
        int err;
        int errno_now;
        std::string want;
    } cases[] = {
        {ENOENT, 0, " gone: No such file or directory\n"},
        {-1, EPERM, " gone: Operation not permitted\n"},
        {0, EPERM, " gone\n"},
    };
    for (const Case &c : cases) {
        CaptureStderr();
        errno = c.errno_now;
        error(0, c.err, "gone");
        EXPECT_EQ(GetCapturedStderr(), c.want);
    }
    // A nonzero first argument ends the process with that status after the text is written;
    // EXPECT_EXIT runs it in a child process.
    EXPECT_EXIT(error(3, 0, "fatal"), testing::ExitedWithCode(3), "fatal");

    // A failing flush of pending standard output does not replace the
    // caller's errno in the error text.
    fflush(stdout);
    // Standard output is saved and pointed at /dev/full, where writes fail with ENOSPC. Flushing
    // "pending" inside error therefore fails, and the line must still name ENOENT.
    int saved_out = dup(STDOUT_FILENO);
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    dup2(full, STDOUT_FILENO);
    close(full);
    CaptureStderr();
    fputs("pending", stdout);
    errno = ENOENT;
    error(0, -1, "gone");
    std::string line = GetCapturedStderr();
    dup2(saved_out, STDOUT_FILENO);
    close(saved_out);
    // The failed flush leaves the error flag set on stdout; clearing it keeps later output from
    // the process working.
    clearerr(stdout);
    EXPECT_EQ(line, " gone: No such file or directory\n");
}

TEST_F(Debug, MuteSilencesOnlyTopicLines)
{
    // The topic is opened first, so the only thing that can hide the "t" line is the mute option.
    TdAddTopic("conn", 5);
    TdSetOpt(TD_OPT_MUTE);
    CaptureStderr();
    error(0, 0, "e");
    herror_func(0, 0, "h");
    tderrorFunc("conn", 0, 0, "t");
    std::string out = GetCapturedStderr();
    EXPECT_THAT(out, testing::HasSubstr(" e\n"));
    EXPECT_THAT(out, testing::HasSubstr(" h\n"));
    EXPECT_THAT(out, testing::Not(testing::HasSubstr(" t\n")));
}

TEST_F(Debug, MessageRoomRules)
{
    fw_set_dbgerrorfunc(collect_hook_line, nullptr);
    // With 300 bytes of room left, the message gets both its error text and its newline. With 200
    // left it gets neither, and a message of the full line size is dropped, leaving only the error
    // text.
    std::string fits(TD_LINE_SIZE - 300, 'a');
    std::string tight(TD_LINE_SIZE - 200, 'b');
    std::string too_long(TD_LINE_SIZE, 'c');
    EXPECT_EQ(herror_func(0, ENOENT, "%s", fits.c_str()), 7);
    herror_func(0, ENOENT, "%s", tight.c_str());
    herror_func(0, ENOENT, "%s", too_long.c_str());
    ASSERT_EQ(hook_lines.size(), 3u);
    EXPECT_EQ(hook_lines[0], fits + ": No such file or directory\n");
    EXPECT_EQ(hook_lines[1], tight); // under 256 bytes left: no error text, no newline
    EXPECT_EQ(hook_lines[2], ": No such file or directory\n");

    // A message that passes the room is dropped; only the prefix is written.
    fw_set_dbgerrorfunc(nullptr, nullptr);
    // This option word gives a single-blank prefix, as in PrefixFollowsOptionWord. The expected "
    // \n" is therefore the prefix plus a newline, with the dropped message missing between them.
    TdDefaultOpt = TD_OPT_STDERR2LOG;
    CaptureStderr();
    herror_func(0, 0, "%s", too_long.c_str());
    EXPECT_EQ(GetCapturedStderr(), " \n");
}

TEST_F(Debug, ErrorHookTakesErrorLines)
{
    fw_seterrorfunc(collect_hook_line, nullptr);
    // The error hook gets the formatted text with its newline but without a prefix, and error
    // returns whatever the hook returned.
    EXPECT_EQ(error(0, 0, "to hook %d", 1), 7);
    ASSERT_EQ(hook_lines.size(), 1u);
    EXPECT_EQ(hook_lines[0], "to hook 1\n");
}

// The administrator's sink, as an application installs it: it keeps the
// text and, as a writer may, changes errno.
struct AdminSink {
    std::vector<std::string> texts;
    // Registered with fw_set_adminfunc, which passes the AdminSink as the void pointer. It sets
    // errno to EIO so the test can see whether the facility restores the caller's errno.
    static int take(const char *text, void *sink)
    {
        static_cast<AdminSink *>(sink)->texts.emplace_back(text);
        errno = EIO;
        return 0;
    }
};

// An administrator's warning writes the error line as before, and hands
// the sink the message alone, whatever the prefix of the line and whether
// error lines are let through.
TEST_F(Debug, AdminWarningWritesTheErrorLineAndFeedsTheSink)
{
    // The trailing ": Permission denied" comes from the EACCES that warn passes as err.
    const std::string message = "cert: warning: f.p12 is readable by group or others: Permission denied";
    // Sets ENOENT before the line and returns errno after it, so each call checks that the admin
    // line leaves the caller's errno unchanged.
    const auto warn = [] {
        errno = ENOENT;
        TD_ADMIN_LINE(EACCES, "cert: warning: %s is readable by group or others", "f.p12");
        return errno;
    };
    CaptureStderr();
    EXPECT_EQ(warn(), ENOENT);
    // With no sink installed, the warning is just an error line on standard error behind the blank
    // prefix.
    EXPECT_EQ(GetCapturedStderr(), " " + message + "\n") << "without a sink";

    AdminSink sink;
    fw_set_adminfunc(AdminSink::take, &sink);
    fw_errorfunc_t func = nullptr;
    void *arg = nullptr;
    // The getter reports the function and argument that the setter stored.
    fw_get_adminfunc(&func, &arg);
    EXPECT_EQ(func, AdminSink::take);
    EXPECT_EQ(arg, &sink);
    // The library's process number and time open the line, as in a run.
    TdSetOpt(TD_OPT_PID | TD_OPT_TIME);
    CaptureStderr();
    EXPECT_EQ(warn(), ENOENT) << "the caller's errno survives the sink";
    const std::string line = GetCapturedStderr();
    // The line carries the prefix, but the sink's copy checked below has no prefix and no newline.
    EXPECT_THAT(line, testing::MatchesRegex(
                          "\\[ [0-9]+\\]\\[[0-9]+ [A-Z][a-z][a-z] [ 12][0-9]:[0-5][0-9]:[0-6][0-9]\\] " +
                          message + "\n"));
    EXPECT_EQ(sink.texts, std::vector<std::string>{message});

    // Error lines held back by the thresholds: the sink still gets it.
    tdAddTopic("ALL", TD_NONE, TD_FREQ_RARE);
    CaptureStderr();
    warn();
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(sink.texts, (std::vector<std::string>{message, message}));

    // An error line is not a warning for the administrator.
    TdRemoveAllTopics();
    CaptureStderr();
    error(0, 0, "just an error");
    EXPECT_NE(GetCapturedStderr().find("just an error"), std::string::npos);
    // A plain error line is still written but does not reach the sink, which keeps its two texts.
    EXPECT_EQ(sink.texts.size(), 2u);
}

TEST_F(Debug, HexDumpLines)
{
    // Byte values are i truncated to 8 bits, so byte 380 holds 0x7c.
    std::vector<unsigned char> bytes(500);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = (unsigned char)i;
    fw_set_dbgerrorfunc(collect_hook_line, nullptr);

    // hex_herror is gated by dodebugprt, which is still 0 here, so nothing is written.
    hex_herror(bytes.data(), 21);
    EXPECT_TRUE(hook_lines.empty()) << "closed gate";

    dodebugprt = 1;
    // Each line holds 20 bytes, each as two hex digits and a blank, followed by a newline. 21
    // bytes therefore give one full line and a second line holding only byte 20 (0x14).
    hex_herror(bytes.data(), 21);
    ASSERT_EQ(hook_lines.size(), 2u);
    EXPECT_EQ(hook_lines[0], "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 \n");
    EXPECT_EQ(hook_lines[1], "14 \n");

    hook_lines.clear();
    hex_herror(bytes.data(), 500);
    // 500 bytes give only 20 lines, so the dump stops after 400 bytes; the last line begins at
    // byte 380.
    ASSERT_EQ(hook_lines.size(), 20u);
    EXPECT_EQ(hook_lines[19].substr(0, 6), "7c 7d "); // bytes 380..399
    hex_herror(bytes.data(), 0);
    EXPECT_EQ(hook_lines.size(), 20u);

    hook_lines.clear();
    TdAddTopic("dump", 5);
    // The open topic "dump" gets 40 bytes as two lines. "other" is not in the table and writes
    // nothing.
    hex_tderror("dump", 1, bytes.data(), 40);
    hex_tderror("other", 1, bytes.data(), 40);
    EXPECT_EQ(hook_lines.size(), 2u);
}

TEST_F(Debug, TopicThresholds)
{
    // "INFO_2" sets type INFO with frequency 2, and a bare number sets INFO with that frequency.
    // The maximum thresholds follow the highest type and frequency among the topics.
    ASSERT_EQ(TdParseEnvVar("TDERROR__conn=INFO_2"), 0);
    ASSERT_EQ(TdParseEnvVar("TDERROR__sess=3"), 0); // a number: INFO with that frequency
    ASSERT_EQ(TdParseEnvVar("TDERROR__low=WRN"), 0);
    EXPECT_EQ(TdTopics, 1);
    EXPECT_EQ(g_MsgTypeMaxThr, TD_INFO);
    EXPECT_EQ(g_MsgFreqMaxThr, 3u);
    struct Case {
        uint32_t type;
        const char *topics;
        uint32_t freq;
        int want;
    } cases[] = {
        {TD_INFO, "conn", 2, 1},      {TD_INFO, "conn", 3, 0},     {TD_NOTICE, "conn", 5, 1},
        {TD_ERR, "conn", 5, 1},       {TD_INFO, "sess", 3, 1},     {TD_INFO, "sess", 4, 0},
        {TD_INFO, "conn,sess", 3, 1}, {TD_INFO, "low conn", 1, 1}, {TD_NOTICE, "low", 0, 0},
        {TD_NOTICE, "nope", 5, 1},    {TD_INFO, "nope", 0, 0},     {TD_INFO, "CONN", 0, 0},
        {TD_INFO, "", 0, 0},          {TD_INFO, nullptr, 0, 0},
    };
    // A message prints when its frequency is within the topic's own limit: conn admits INFO at 2
    // but not at 3. Topic lists may be split by comma or blank, names match case-sensitively, and
    // low's WRN setting holds back a NOTICE that an unknown topic lets through.
    for (const Case &c : cases)
        EXPECT_EQ(tdIsPrintable(c.type, c.topics, c.freq), c.want)
            << c.type << " " << (c.topics ? c.topics : "null") << " " << c.freq;
    // Unlike tdIsPrintable, tdTopicsPrintable gives 0 for a topic missing from the table.
    EXPECT_EQ(tdTopicsPrintable(TD_NOTICE, "nope", 0, ","), 0);
    EXPECT_EQ(tdAllPrintable(TD_ERR, 0), 0);

    fw_set_dbgerrorfunc(collect_hook_line, nullptr);
    // The arguments are topic, frequency, err and format; frequency 1 is within conn's limit of 2
    // and frequency 4 is not.
    tderrorFunc("conn", 1, 0, "in %d", 1);
    tderrorFunc("conn", 4, 0, "out");
    EXPECT_EQ(hook_lines, std::vector<std::string>{"in 1\n"});

    TdRemoveTopic("conn");
    TdRemoveTopic("sess");
    TdRemoveTopic("low");
    EXPECT_EQ(TdTopicsCounter, 0);
    EXPECT_EQ(TdTopics, 0);
}

TEST_F(Debug, AllSetsGlobalThresholds)
{
    // An ALL_ALL entry sets the global thresholds and adds no topic. Every name then matches at
    // frequency 0 but not at 1.
    ASSERT_EQ(TdParseEnvVar("TDERROR_ALL_ALL=INFO_0"), 0);
    EXPECT_EQ(TdTopicsCounter, 0);
    EXPECT_EQ(g_MsgTypeThr, TD_INFO);
    EXPECT_EQ(g_MsgFreqThr, 0u);
    EXPECT_EQ(TdMatchTopics("anything", 0), 1);
    EXPECT_EQ(TdMatchTopics("anything", 1), 0);
    EXPECT_EQ(tdAllPrintable(TD_INFO, 0), 1);
    TdRemoveAllTopics();
    // Removing all topics also puts the global type thresholds back to NOTICE.
    EXPECT_EQ(g_MsgTypeThr, TD_NOTICE);
    EXPECT_EQ(g_MsgTypeMaxThr, TD_NOTICE);
    EXPECT_EQ(tdAllPrintable(TD_ERR, 0), 0);
}

TEST_F(Debug, TopicTableIsBounded)
{
    // Filling the table to TD_MAX_TOPICS succeeds. One more topic is refused with -1 and a message
    // on standard error, and the counter stays at the maximum.
    for (int i = 0; i < TD_MAX_TOPICS; i++)
        ASSERT_EQ(TdAddTopic(("t" + std::to_string(i)).c_str(), 1), 0);
    CaptureStderr();
    EXPECT_EQ(TdAddTopic("t100", 1), -1);
    EXPECT_THAT(GetCapturedStderr(), testing::HasSubstr("Too Many Topics In Use"));
    EXPECT_EQ(TdTopicsCounter, TD_MAX_TOPICS);
}

TEST_F(Debug, EnvironmentEntries)
{
    SetApplicationName("fwd");
    struct Case {
        const char *entry;
        int rc;
    } cases[] = {
        {nullptr, -1},
        {"PATH=/bin", -1},
        {"tderror_FWD_conn=INFO", -1},
        {"TDERROR_other_conn=INFO", -1},
        {"TDERROR_FWD_conn", -1}, // no "="
        {"TDERROR_FWD_conn=INFO", 0},
        {"TDERROR_fwd_conn2=ERR", 0},
        {"TDERROR_ALL_conn3=INFO_1", 0},
        {"tderror_all_conn4=INFO_1", -1},
        {"TDERROR_DBG_OPT_FWD=topic,-pid,logsize=99999999999", 0},
        {"TDERROR_DBG_OPT_OTHER=time", -1},
    };
    // An entry is taken only with the upper-case TDERROR_ prefix, an '=' sign, and a middle part
    // matching the application name in either case, or ALL in upper case. The DBG_OPT entry sets
    // topic in TdDbgOpt and clears pid from the default word, and its logsize is ignored because
    // the value does not fit.
    for (const Case &c : cases)
        EXPECT_EQ(TdParseEnvVar(c.entry), c.rc) << (c.entry ? c.entry : "null");
    EXPECT_EQ(TdTopicsCounter, 3);
    EXPECT_EQ(TdDbgOpt, (uint32_t)TD_OPT_TOPIC);
    EXPECT_EQ(TdDefaultOpt & TD_OPT_PID, 0u);
    EXPECT_EQ(CyclicLogSize, 0) << "a size that does not fit keeps the default";

    // Blank-separated options are read too, and a leading minus on lognum still sets the count.
    parse_debug_options("logsize=1000 -lognum=3 -MUTE");
    EXPECT_EQ(CyclicLogSize, 1000);
    EXPECT_EQ(NumberOfLogFiles, 3);

    // The help entry prints the help text to standard error and ends the process with status 0.
    EXPECT_EXIT(TdParseEnvVar("TDERROR_ALL_HELP=1"), testing::ExitedWithCode(0),
                "Error and TdError online help:\nVariable\t\tValue\t\tDescription\n");
}

TEST_F(Debug, ParseEnvironmentArray)
{
    // Options come from the process environment; the array's own
    // TDERROR_DBG_OPT entry is skipped.
    setenv("TDERROR_DBG_OPT", "topic", 1);
    const char *env[] = {"TDERROR_DBG_OPT=mute", "TDERROR__a=INFO", "HOME=/", "TDERROR__b=ERR_1", nullptr};
    // Two topic entries are counted. TdDbgOpt takes "topic" from the process environment, not
    // "mute" from the array.
    EXPECT_EQ(TdParseEnvEx(const_cast<char **>(env)), 2);
    EXPECT_EQ(TdDbgOpt, (uint32_t)TD_OPT_TOPIC);
    EXPECT_EQ(TdTopics, 1);
    EXPECT_EQ(TdParseEnv(nullptr), 2);
    TdRemoveAllTopics();
    // The test never unsets the variable, so this holds only because the facility removed it from
    // the process environment.
    EXPECT_EQ(getenv("TDERROR_DBG_OPT"), nullptr);
}

TEST_F(Debug, LogPathChoosesPlainOrCyclicLog)
{
    std::string plain = "TDERROR_ALL_LOGPATH=" + (dir / "plain.log").string();
    // With no cyclic size set, LOGPATH opens a plain log file.
    ASSERT_EQ(TdParseEnvVar(plain.c_str()), 0);
    ASSERT_NE(TdGetLogFileHandle(), nullptr);
    herror_func(0, 0, "to plain");
    EXPECT_THAT(read_text_file(dir / "plain.log"), testing::HasSubstr("] to plain\n"));

    // Once a size and count are set, the next LOGPATH opens a cyclic log instead. Later lines go
    // only there, as the last check shows.
    parse_debug_options("logsize=100,lognum=2");
    std::string cyclic = "TDERROR_ALL_LOGPATH=" + (dir / "cyc.log").string();
    ASSERT_EQ(TdParseEnvVar(cyclic.c_str()), 0);
    ASSERT_NE(keep(CyclicLogFile), nullptr);
    herror_func(0, 0, "to cyclic");
    EXPECT_THAT(read_text_file(dir / "cyc.log"), testing::HasSubstr("] to cyclic\n"));
    EXPECT_EQ(read_text_file(dir / "plain.log").find("to cyclic"), std::string::npos);
}

TEST_F(Debug, PlainLogSwitching)
{
    std::string a = (dir / "a.log").string(), b = (dir / "b.log").string();
    // An empty option word leaves no prefix, so each file holds only the messages.
    TdDefaultOpt = 0;
    char prev[1024];
    // A return of 1 means the log was opened, and prev receives the path that was current before.
    ASSERT_EQ(TdSetLogEx(a.c_str(), prev, sizeof prev), 1);
    herror_func(0, 0, "1");
    ASSERT_EQ(TdSetLogEx(b.c_str(), prev, sizeof prev), 1);
    EXPECT_EQ(std::string(prev), a);
    herror_func(0, 0, "2");
    ASSERT_EQ(TdSetLogEx(a.c_str(), prev, sizeof prev), 1); // back to the kept previous file
    EXPECT_EQ(std::string(prev), b);
    herror_func(0, 0, "3");
    char small[4];
    // A buffer too small for the previous path makes the call fail with 0; the retry with room
    // then closes the log.
    EXPECT_EQ(TdSetLogEx("", small, sizeof small), 0);
    ASSERT_EQ(TdSetLogEx("", prev, sizeof prev), 1);
    EXPECT_EQ(std::string(prev), a);
    EXPECT_EQ(TdGetLogFileHandle(), nullptr);
    // File a holds both "1" and "3", so reopening a log appends rather than truncates.
    EXPECT_EQ(read_text_file(a), "1\n3\n");
    EXPECT_EQ(read_text_file(b), "2\n");

    // A failed open leaves no log, and a retry with the same path opens it.
    std::string missing = (dir / "no" / "x.log").string();
    CaptureStderr();
    EXPECT_EQ(TdSetLog(missing.c_str()), 0);
    EXPECT_THAT(GetCapturedStderr(), testing::HasSubstr("Can opening TdError log file"));
    fs::create_directory(dir / "no");
    // A failed open is not remembered, so the same path opens once its directory exists.
    EXPECT_EQ(TdSetLog(missing.c_str()), 1);
    EXPECT_NE(TdGetLogFileHandle(), nullptr);
}

TEST_F(Debug, CyclicLogRotation)
{
    fs::path live = dir / "c.log";
    // Size limit 10 bytes and three files, meaning the live file plus backups .0 and .1.
    CyclicFile *cf = keep(CyclicFileOpen(live.c_str(), 10, 3));
    ASSERT_NE(cf, nullptr);
    const char *lines[] = {"first-line\n", "second-line\n", "third-line\n", "fourth\n"};
    for (const char *l : lines)
        ASSERT_EQ(CyclicFileWrite(cf, l, (int)strlen(l)), (int)strlen(l));
    // Each line passes the limit, so each later write rotated first; the
    // oldest backup was removed when backup 0 moved up.
    EXPECT_EQ(read_text_file(live), "fourth\n");
    EXPECT_EQ(read_text_file(dir / "c.log.0"), "third-line\n");
    EXPECT_EQ(read_text_file(dir / "c.log.1"), "second-line\n");
    EXPECT_FALSE(fs::exists(dir / "c.log.2"));

    // A switch rotates even when the live file is under the limit, leaving it empty.
    ASSERT_EQ(CyclicFileSwitch(cf), 0);
    EXPECT_EQ(read_text_file(live), "");
    EXPECT_EQ(read_text_file(dir / "c.log.0"), "fourth\n");
    EXPECT_EQ(read_text_file(dir / "c.log.1"), "third-line\n");

    CyclicFileClose(cf);
    EXPECT_EQ(CyclicFileWrite(cf, "x\n", 2), -1);
    EXPECT_EQ(CyclicFileSwitch(cf), -1);
    // An open with a file count of 1000 is refused, as is a path whose directory does not exist.
    EXPECT_EQ(CyclicFileOpen(live.c_str(), 10, 1000), nullptr);
    EXPECT_EQ(CyclicFileOpen((dir / "no" / "x").c_str(), 10, 2), nullptr);
}

TEST_F(Debug, FailedBackupKeepsLiveLog)
{
    fs::path live = dir / "k.log";
    // With two files there is only backup .0, which the blocking directory occupies.
    CyclicFile *cf = keep(CyclicFileOpen(live.c_str(), 5, 2));
    ASSERT_NE(cf, nullptr);
    ASSERT_EQ(CyclicFileWrite(cf, "kept-1\n", 7), 7);
    // A non-empty directory in place of the oldest backup cannot be removed.
    fs::create_directories(dir / "k.log.0" / "block");
    // BackupFile reports the failure with 1, and the live file is neither moved nor truncated, so
    // the next write appends to it.
    EXPECT_EQ(BackupFile(cf), 1);
    ASSERT_EQ(CyclicFileWrite(cf, "kept-2\n", 7), 7);
    EXPECT_EQ(read_text_file(live), "kept-1\nkept-2\n");
}

TEST_F(Debug, CyclicLogAsDestination)
{
    fs::path live = dir / "d.log";
    ASSERT_EQ(TdSetCyclicLogFiles(live.c_str(), 1 << 20, 2), 0);
    keep(CyclicLogFile);
    TdDefaultOpt = 0;
    // With this option each line goes both to standard error and to the cyclic log.
    TdSetOpt(TD_OPT_LOG2STDERR);
    CaptureStderr();
    herror_func(0, 0, "both");
    EXPECT_EQ(GetCapturedStderr(), " both\n");
    EXPECT_EQ(TdSwitchCyclicLog(), 0);
    // The switch moved the live log to .0, which holds the line written before it.
    EXPECT_EQ(read_text_file(dir / "d.log.0"), " both\n");
    // A failed open returns -1 and leaves no cyclic log, so a later switch fails as well.
    EXPECT_EQ(TdSetCyclicLog((dir / "no" / "x").c_str(), 10), -1);
    EXPECT_EQ(CyclicLogFile, nullptr);
    EXPECT_EQ(TdSwitchCyclicLog(), -1);
}

// Each LOGPATH entry replaces the cyclic log and closes the one before, so
// repeated entries hold one open file between them.
TEST_F(Debug, ReplacedCyclicLogIsClosed)
{
    // Counts the entries in /proc/self/fd. The directory iterator holds one descriptor of its own,
    // which is the same in both counts.
    auto open_fds = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
    };
    parse_debug_options("logsize=100");
    std::string entry = "TDERROR_ALL_LOGPATH=" + (dir / "r.log").string();
    ASSERT_EQ(TdParseEnvVar(entry.c_str()), 0);
    CyclicFile *first = keep(CyclicLogFile);
    ASSERT_NE(first, nullptr);
    auto fds = open_fds();
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(TdParseEnvVar(entry.c_str()), 0);
        keep(CyclicLogFile);
    }
    EXPECT_EQ(open_fds(), fds);
    // Writing through the first record fails, so it was closed when the next LOGPATH replaced it.
    EXPECT_EQ(CyclicFileWrite(first, "x\n", 2), -1) << "the first log is closed";

    // A log that cannot be opened still closes the one before it.
    CyclicFile *last = CyclicLogFile;
    EXPECT_EQ(TdSetCyclicLogFiles((dir / "no" / "x").c_str(), 100, 1), -1);
    EXPECT_EQ(CyclicFileWrite(last, "x\n", 2), -1);
}

TEST_F(Debug, ElgParamsFromEnvironment)
{
    const int MB = 1 << 20;
    struct Case {
        std::vector<const char *> env;
        int num;
        int size;
    } cases[] = {
        {{}, 10, 20 * MB},
        {{"HV_FWD_ELG_FILE_NUM=4", "HV_FWD_ELG_FILE_SIZE=7"}, 4, 7 * MB},
        {{"HV_ALL_ELG_FILE_NUM=6", "HV_ALL_ELG_FILE_SIZE=8"}, 6, 8 * MB},
        {{"HV_FWD_ELG_FILE_NUM=3", "HV_ALL_ELG_FILE_NUM=6"}, 3, 20 * MB},
        {{"HV_FWD_ELG_FILE_SIZE=2047"}, 10, 2047 * MB},
        {{"HV_FWD_ELG_FILE_SIZE=2048"}, 10, 20 * MB},
        // Byte counts that a 32-bit shift would wrap to 1 MB and 2047 MB.
        {{"HV_FWD_ELG_FILE_SIZE=4097"}, 10, 20 * MB},
        {{"HV_ALL_ELG_FILE_SIZE=6143"}, 10, 20 * MB},
        {{"HV_FWD_ELG_FILE_SIZE=17592186044416"}, 10, 20 * MB},
        {{"HV_FWD_ELG_FILE_NUM=0", "HV_FWD_ELG_FILE_SIZE=-1"}, 10, 20 * MB},
        {{"HV_FWD_ELG_FILE_NUM=x", "HV_FWD_ELG_FILE_SIZE=5MB"}, 10, 20 * MB},
        {{"hv_fwd_elg_file_num=2"}, 10, 20 * MB},
    };
    for (Case &c : cases) {
        // Each array needs a terminating null, which is added here; this is why the cases are not
        // const.
        c.env.push_back(nullptr);
        int num = -1, size = -1;
        // Returns 0 even when invalid values fall back to the defaults.
        ASSERT_EQ(TdGetEnvElgParamsEx(const_cast<char **>(c.env.data()), "fwd", &num, &size), 0);
        EXPECT_EQ(num, c.num) << c.env[0];
        EXPECT_EQ(size, c.size) << c.env[0];
    }
    int num;
    // Fails with -1 when given a null array and a null size pointer.
    EXPECT_EQ(TdGetEnvElgParamsEx(nullptr, "fwd", &num, nullptr), -1);

    // Without an array the process environment is read.
    setenv("HV_FWD_ELG_FILE_NUM", "5", 1);
    setenv("HV_ALL_ELG_FILE_SIZE", "3", 1);
    int size = -1;
    num = -1;
    EXPECT_EQ(TdGetEnvElgParams("fwd", &num, &size), 0);
    // The variables are removed right away so that no later test or case reads them.
    unsetenv("HV_FWD_ELG_FILE_NUM");
    unsetenv("HV_ALL_ELG_FILE_SIZE");
    EXPECT_EQ(num, 5);
    EXPECT_EQ(size, 3 * MB);
}

} // namespace
