/*
 * Tests process launching and inspection: splitting a command line into arguments, mapping signals
 * to status bits and texts, creating, waiting for and killing processes, running commands without
 * a shell, two-way pipes to a child, and readings taken from /proc. The helpers wrap the launch
 * and wait calls: split turns a line into its argument texts or "<refused>", wait_for collects the
 * return value, exception and exit code of one wait, script writes an executable sh file, and
 * no_children checks that nothing is left to reap. Tests that read /proc point the layer at a
 * temporary directory first and reset it after.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/os/internal/os_root.h"
#include "runtime/proc/hvproc.h"
#include "runtime/proc/internal/proc_launch.h"
#include "support/temp_dir.h"
#include "support/text_file.h"

namespace {

// max is the most arguments accepted; proc__split_line returns false when the line holds more,
// shown as the single text "<refused>".
std::vector<std::string> split(const char *line, size_t max = 255)
{
    ProcArgs args;
    if (!proc__split_line(line, max, &args))
        return {"<refused>"};
    // argv ends with a null pointer, as an exec call needs.
    EXPECT_EQ(args.argv.back(), nullptr);
    return args.texts;
}

struct Ended {
    int rc;
    int exception;
    int code;
};

Ended wait_for(pid_t pid)
{
    // exception and code start at -1 so a wait that leaves them unset is visible.
    Ended e{0, -1, -1};
    e.rc = HvProcessWaitEx(pid, &e.exception, &e.code, 0);
    return e;
}

std::string script(const TempDir &dir, const std::string &name, const std::string &body)
{
    std::string path = dir.write(name, "#!/bin/sh\n" + body + "\n");
    // Once executable, the file runs under sh through its first line.
    chmod(path.c_str(), 0755);
    return path;
}

// True when this process has no child left to wait for.
bool no_children()
{
    // waitpid fails with ECHILD only when there is no child at all; a running child would give 0
    // instead.
    return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

} // namespace

TEST(ProcCommandLine, SplitsWithAndWithoutQuotes)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(split("a  b c "), (V{"a", "b", "c"}));
    EXPECT_EQ(split("a\tb c"), (V{"a\tb", "c"})); // tabs belong to words without quotes
    EXPECT_EQ(split("\"my prog\" x\ty"), (V{"my prog", "x", "y"}));
    // An unclosed quote runs to the end of the line, and "" gives an empty argument.
    EXPECT_EQ(split("a \"b c"), (V{"a", "b c"}));
    EXPECT_EQ(split("a \"\" b"), (V{"a", "", "b"}));
    // A quote inside a word stays a plain character.
    EXPECT_EQ(split("ab\"c d\""), (V{"ab\"c", "d\""}));
    EXPECT_EQ(split(""), V{});
    EXPECT_EQ(split("   "), V{});
    std::string many;
    for (int i = 0; i < 256; ++i)
        many += "x ";
    // 256 words exceed the default maximum of 255 and are refused; with a maximum of 256 all are
    // accepted.
    EXPECT_EQ(split(many.c_str()), V{"<refused>"});
    EXPECT_EQ(split(many.c_str(), 256).size(), 256u);
}

TEST(ProcStatus, TextsAndSignalMappings)
{
    struct Case {
        int sig;
        int bit;
        const char *name;
        const char *text;
    } cases[] = {
        {SIGKILL, 1, "SIGKILL", "process killed"},
        {SIGSEGV, 2, "SIGSEGV", "segmentation violation"},
        {SIGBUS, 4, "SIGBUS", "bus error or misaligned address"},
        {SIGTERM, 8, "SIGTERM", "process terminated"},
        {SIGINT, 64, "SIGINT", "process interrupted"},
        {SIGFPE, 128, "SIGFPE", "floating point exception"},
        {SIGILL, 256, "SIGILL", "illegal instruction"},
        {SIGHUP, 4096, "Unknown Signal", "unknown failure"},
        {SIGUSR1, 4096, "Unknown Signal", "unknown failure"},
    };
    // Each listed signal maps to its own bit; SIGHUP and SIGUSR1 fall into the 4096 bit, "unknown
    // failure".
    for (const Case &c : cases) {
        EXPECT_EQ(HvProcessException2Status(c.sig), c.bit) << c.sig;
        EXPECT_STREQ(HvProcessExceptionDesc(c.sig), c.name);
        EXPECT_STREQ(HvProcessStatusDesc(c.bit), c.text);
    }
    EXPECT_STREQ(HvProcessStatusDesc(0), "normal termination");
    // 1024 and 2048 have texts but no signal in the table above; 3, a mix of two bits, is unknown.
    EXPECT_STREQ(HvProcessStatusDesc(1024), "stack overflow or underflow");
    EXPECT_STREQ(HvProcessStatusDesc(2048), "division by zero");
    EXPECT_STREQ(HvProcessStatusDesc(3), "unknown failure");
    EXPECT_STREQ(HvProcessExceptionDesc(3), "Unknown Signal");
}

TEST(ProcWait, ExitCodesAndSignals)
{
    struct Case {
        const char *line;
        int exception;
        int code;
        int wait_rc;
    } cases[] = {
        {"sh -c \"exit 127\"", 0, 127, 1},
        {"sh -c \"exit 255\"", 0, -1, 1},
        {"sh -c \"kill -SEGV $$\"", 2, SIGSEGV, 0},
    };
    // Each line runs twice, once for HvProcessWaitEx and once for HvProcessWait; HvProcessCreate
    // takes the program and the whole command line separately.
    for (const Case &c : cases) {
        pid_t pid = 0;
        ASSERT_EQ(HvProcessCreate(&pid, "sh", c.line), 1) << c.line;
        Ended e = wait_for(pid);
        EXPECT_EQ(e.rc, 1);
        EXPECT_EQ(e.exception, c.exception) << c.line;
        // Exit 255 comes back as code -1, and a signal sets its exception bit with the signal
        // number as code.
        EXPECT_EQ(e.code, c.code) << c.line;
        ASSERT_EQ(HvProcessCreate(&pid, "sh", c.line), 1);
        int code = 0;
        // HvProcessWait returns 1 for an exit and 0 for an end by signal.
        EXPECT_EQ(HvProcessWait(pid, &code, 0), c.wait_rc) << c.line;
    }
    pid_t pid = 0;
    ASSERT_EQ(HvProcessCreate(&pid, "sleep", "sleep 30"), 1);
    EXPECT_EQ(HvProcessExist(pid), 1);
    EXPECT_EQ(HvProcessKill(pid), 1);
    Ended e = wait_for(pid);
    // Kill ends the process with SIGKILL, reported as exception bit 1.
    EXPECT_EQ(e.exception, 1);
    EXPECT_EQ(e.code, SIGKILL);
    EXPECT_EQ(HvProcessWaitEx(0, nullptr, nullptr, 0), 0);
    // An unknown program and a 1024-character line both make HvProcessCreate return 0.
    EXPECT_EQ(HvProcessCreate(&pid, "no-such-program-here", "x"), 0);
    EXPECT_EQ(HvProcessCreate(&pid, "true", std::string(1024, 'x').c_str()), 0);
}

TEST(ProcWait, ZombieExistsButIsNotAlive)
{
    pid_t pid = 0;
    ASSERT_EQ(HvProcessCreate(&pid, "true", "true"), 1);
    EXPECT_EQ(HvProcessAlive(getpid()), 1);
    bool zombie = false;
    // The child ends quickly but stays a zombie until reaped; 400 polls of 5 ms give it two
    // seconds to stop being alive.
    for (int i = 0; i < 400 && !zombie; ++i) {
        zombie = HvProcessAlive(pid) == 0;
        if (!zombie)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(zombie);
    // A zombie still exists until wait_for reaps it.
    EXPECT_EQ(HvProcessExist(pid), 1);
    EXPECT_EQ(wait_for(pid).code, 0);
}

// kill(2) reads 0 as "my process group": the call runs in a child that leads
// a group of its own, so a kill that got through ends only that child.
TEST(ProcWait, KillRefusesProcessGroups)
{
    // Stdio buffers are emptied before fork so no output is pending in both processes.
    fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // setpgid makes the child lead its own group, so a kill that reached group 0 would end
        // only the child.
        setpgid(0, 0);
        _exit(HvProcessKill(0) == 0 && HvProcessKillByPid(0) == 0 && HvProcessExist(0) == 0 ? 0 : 1);
    }
    Ended e = wait_for(child);
    // exception 0 and code 0 mean the child exited on its own rather than by a signal.
    EXPECT_EQ(e.exception, 0) << "the child was killed";
    EXPECT_EQ(e.code, 0);
}

TEST(ProcSystem, RunsArgumentVectorsWithoutAShell)
{
    TempDir dir;
    std::string quoted_dir = dir.path() + "/my dir";
    ASSERT_EQ(mkdir(quoted_dir.c_str(), 0755), 0);
    // The script writes its first argument to "ran" beside itself, so both the quoted path with a
    // blank and the argument must arrive intact.
    script(dir, "my dir/run", "echo \"$1\" > \"$(dirname \"$0\")/ran\"");
    pid_t pid = 0;
    ASSERT_EQ(HvSystemEx(("\"" + quoted_dir + "/run\" first").c_str(), &pid, 0), 1);
    EXPECT_EQ(wait_for(pid).code, 0);
    EXPECT_EQ(read_text_file(quoted_dir + "/ran"), "first\n");

    // Shell syntax is passed on as text.
    std::string x = dir.file("x"), y = dir.file("y");
    int status = -1;
    // With wait set to 1 the status is filled; no shell runs, so touch receives "x;touch", y and
    // "$HOME" as literal arguments.
    ASSERT_EQ(HvSystem(("touch " + x + ";touch " + y + " $HOME").c_str(), &status, 1), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(access((x + ";touch").c_str(), F_OK), 0);
    EXPECT_EQ(access(y.c_str(), F_OK), 0);
    EXPECT_EQ(access(x.c_str(), F_OK), -1);
    // "$HOME" is relative, so touch created it in the current directory, which is removed next.
    EXPECT_EQ(access(dir.file("$HOME").c_str(), F_OK), -1); // relative: not in dir
    unlink("$HOME");
}

TEST(ProcSystem, CommandsNotWaitedForLeaveNoChild)
{
    ASSERT_TRUE(no_children());
    TempDir dir;
    std::string marker = dir.file("done");
    // With a null status and wait 0 the call returns at once, yet no child is left to reap.
    EXPECT_EQ(HvSystem(("touch " + marker).c_str(), nullptr, 0), 1);
    EXPECT_TRUE(no_children());
    // The command runs on its own; the marker is polled for up to two seconds.
    for (int i = 0; i < 400 && access(marker.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(access(marker.c_str(), F_OK), 0);
}

TEST(ProcSystem, PrivilegeDropThatFailsEndsTheChild)
{
    const char *saved = proc__drop_account;
    // With an account that does not exist the child still starts, giving 1, but ends with code -1;
    // the name is restored after.
    proc__drop_account = "no-such-account-here";
    pid_t pid = 0;
    ASSERT_EQ(HvProcessCreateEx(&pid, "true", "true", nullptr, HV_PROC_NOBODY), 1);
    EXPECT_EQ(wait_for(pid).code, -1);
    proc__drop_account = saved;
    // Only as root can the drop succeed; the shell then checks its own user and group ids.
    if (geteuid() == 0) {
        ASSERT_EQ(HvProcessCreateEx(&pid, "sh", "sh -c \"test $(id -u) = 65534 && test $(id -G) = 65534\"",
                                    nullptr, HV_PROC_NOBODY | HV_PROC_NEW_SESSION | HV_PROC_CLOSE_FDS),
                  1);
        EXPECT_EQ(wait_for(pid).code, 0);
    }
}

TEST(ProcPipe, WritesAndReadsTheChild)
{
    HvPipe *h = nullptr;
    pid_t pid = 0;
    // These flag values are refused with 0 and leave no child behind.
    for (int bad : {0, 0x5, 0xA}) {
        EXPECT_EQ(HvPopenEx(&h, "cat", &pid, bad), 0);
        EXPECT_TRUE(no_children());
    }
    ASSERT_EQ(HvPopenEx(&h, "cat", &pid, HV_PIPE_READ_STDOUT | HV_PIPE_WRITE_STDIN), 1);
    int count = 0;
    EXPECT_EQ(HvPwrite(h, "hello\nworld", 11, &count), 1);
    EXPECT_EQ(count, 11);
    // Closing only the write direction lets cat see end of input while its output can still be
    // read; a later write fails.
    EXPECT_EQ(HvPcloseDir(h, HV_PIPE_WRITE_STDIN), 1);
    EXPECT_EQ(HvPwrite(h, "x", 1, &count), 0);
    char line[64];
    // HvPgetline returns one line with its newline; HvPread then returns the rest, "world" with
    // count 5, and the next HvPgetline gives 0 at end of input.
    ASSERT_EQ(HvPgetline(h, line, sizeof line, &count), 1);
    EXPECT_STREQ(line, "hello\n");
    EXPECT_EQ(HvPread(h, line, sizeof line, &count), 1);
    EXPECT_EQ(std::string(line, count), "world");
    EXPECT_EQ(HvPgetline(h, line, sizeof line, &count), 0);
    int code = -1;
    EXPECT_EQ(HvPclose(h, &code), 1);
    EXPECT_EQ(code, 0);

    char *env[] = {const_cast<char *>("HV_PIPE_TEST=from env"), nullptr};
    // The env array reaches the child, whose shell expands HV_PIPE_TEST and writes it to standard
    // error, the direction read here.
    ASSERT_EQ(HvPopenEx_w_Env(&h, "sh -c \"echo $HV_PIPE_TEST >&2\"", &pid, HV_PIPE_READ_STDERR, env), 1);
    ASSERT_EQ(HvPgetline(h, line, sizeof line, &count), 1);
    EXPECT_STREQ(line, "from env\n");
    int exception = -1;
    // HvPcloseEx reports exception 0 for a normal exit.
    EXPECT_EQ(HvPcloseEx(h, &exception, &code), 1);
    EXPECT_EQ(exception, 0);
}

// A child that cannot run its program must not run the parent's exit code:
// exit() would write the parent's unflushed buffers a second time.
TEST(ProcPipe, FailedStartEndsWith255WithoutTheParentsExitWork)
{
    TempDir dir;
    std::string path = dir.file("out");
    FILE *fp = fopen(path.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    // "once" stays in fp's stdio buffer until fclose, so a child that flushed the parent's buffers
    // would write it a second time.
    fputs("once", fp);
    HvPipe *h = nullptr;
    pid_t pid = 0;
    // An executable file without an interpreter line cannot be started, just like a missing
    // program.
    std::string not_runnable = dir.write("plain", "no interpreter line\n");
    chmod(not_runnable.c_str(), 0755);
    for (const std::string &line : {std::string("no-such-program-here"), not_runnable}) {
        ASSERT_EQ(HvPopenEx(&h, line.c_str(), &pid, HV_PIPE_READ_STDERR), 1);
        char text[256];
        int count = 0;
        ASSERT_EQ(HvPgetline(h, text, sizeof text, &count), 1);
        // The child reports "<line>: cannot be run" on standard error and ends with code -1.
        EXPECT_EQ(std::string(text), line + ": cannot be run\n");
        int code = 0;
        EXPECT_EQ(HvPclose(h, &code), 1);
        EXPECT_EQ(code, -1);
    }
    fclose(fp);
    // Exactly "once" shows no child ran the parent's exit work.
    EXPECT_EQ(read_text_file(path), "once");
}

// Each pipe end belongs to its own child: a second child must not hold the
// first one's input open, or the first never sees the end of it.
TEST(ProcPipe, PipesAreNotInheritedByOtherChildren)
{
    HvPipe *cat = nullptr, *sleeper = nullptr;
    pid_t pid = 0, sleeper_pid = 0;
    ASSERT_EQ(HvPopenEx(&cat, "cat", &pid, HV_PIPE_READ_STDOUT | HV_PIPE_WRITE_STDIN), 1);
    // The second child starts while cat's input is still open in this process.
    ASSERT_EQ(HvPopen(&sleeper, "sleep 30", &sleeper_pid), 1);
    HvPcloseDir(cat, HV_PIPE_WRITE_STDIN);
    struct pollfd pfd = {fileno(cat->read), POLLIN, 0};
    // End of input also counts as POLLIN; the wait is capped at 5 seconds.
    EXPECT_EQ(poll(&pfd, 1, 5000), 1) << "cat did not see the end of its input";
    int code = -1;
    EXPECT_EQ(HvPclose(cat, &code), 1);
    EXPECT_EQ(HvProcessKill(sleeper_pid), 1);
    // A child killed by a signal makes HvPclose return 0.
    EXPECT_EQ(HvPclose(sleeper, &code), 0); // killed: not a normal end
}

TEST(ProcReadings, StatusFilesParsedSafely)
{
    TempDir proc;
    std::string self = proc.path() + "/" + std::to_string(getpid());
    ASSERT_EQ(mkdir(self.c_str(), 0755), 0);
    // A name with blanks and ")" of its own; field 22 beyond 32 bits.
    std::string stat = std::to_string(getpid()) +
                       " (a) (b c) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 " + "6000000000 20 21\n";
    // Counting from the last ")", S is field 3, so 6000000000 falls in field 22, the start time.
    proc.write(std::to_string(getpid()) + "/stat", stat);
    proc.write(std::to_string(getpid()) + "/status",
               "Name:\tState: Z\nState:\tS (sleeping)\nVmSize:\t 3000000000 kB\n");
    proc.write(std::to_string(getpid()) + "/oom_adj", "");
    hv__set_proc_root(proc.path().c_str());
    EXPECT_EQ(HvProcStartTime(getpid()), 6000000000ull);
    uint64_t bytes = 0;
    EXPECT_EQ(HvProcessGetVmSize(getpid(), &bytes), 1);
    // VmSize is given in kB and returned in bytes: 3000000000 × 1024.
    EXPECT_EQ(bytes, 3000000000ull * 1024);
    EXPECT_EQ(HvProcessAlive(getpid()), 1);
    // Mode 1 writes -17 to oom_adj; mode 2 is refused with -1.
    EXPECT_EQ(HvSetOOMKiller(1), 0);
    EXPECT_EQ(read_text_file(self + "/oom_adj"), "-17");
    EXPECT_EQ(HvSetOOMKiller(2), -1);
    proc.write(std::to_string(getpid()) + "/stat", "1 (no fields) S 1\n");
    // A stat line too short to reach field 22, and a pid with no directory, both give 0.
    EXPECT_EQ(HvProcStartTime(getpid()), 0u);
    EXPECT_EQ(HvProcStartTime(getpid() + 100000), 0u);
    hv__set_proc_root(nullptr);
    // With the real /proc back, this process has a nonzero start time.
    EXPECT_GT(HvProcStartTime(getpid()), 0u);
}

TEST(ProcReadings, CpuSamplerGivesPercentages)
{
    HvCpuSampler *s = HvProcessInitCpu();
    ASSERT_NE(s, nullptr);
    // The first call takes a base sample; the spin loop burns CPU before the second, so the
    // percentages cover the loop.
    EXPECT_EQ(HvProcessGetCpu(s), 1);
    volatile unsigned spin = 0;
    for (int i = 0; i < 20000000; ++i)
        spin = spin + i;
    EXPECT_EQ(HvProcessGetCpu(s), 1);
    EXPECT_GE(HvProcCpuUsr(s), 0);
    EXPECT_LE(HvProcCpuUsr(s) + HvProcCpuSys(s), 110);
    HvProcessCloseCpu(s);
    // A null sampler gives -1 for a percentage and 0 for a sample.
    EXPECT_EQ(HvProcCpuUsr(nullptr), -1);
    EXPECT_EQ(HvProcessGetCpu(nullptr), 0);
}
