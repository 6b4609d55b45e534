/*
 * Exercises the operating-system service layer through its public calls: time zone offsets, option
 * flags, pid files, popen, OS version detection, system facts, password prompts, process ids, file
 * limits and signal masks. Tests that read /etc or /proc first point the layer at a temporary
 * directory with hv__set_etc_root or hv__set_proc_root, and reset it to null afterwards so later
 * tests see the real system. Answers that are settled once per process, such as the mmap switch or
 * a lowered file limit, are checked inside EXPECT_EXIT children so this process keeps its own
 * state.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/util/planted_files.h"
#include "runtime/os/internal/os_options.h"
#include "runtime/os/internal/os_root.h"
#include "runtime/os/os_getpass.h"
#include "runtime/os/os_pidfile.h"
#include "runtime/os/os_popen.h"
#include "runtime/os/os_process.h"
#include "runtime/os/os_sysinfo.h"
#include "runtime/os/os_time.h"
#include "runtime/os/os_version.h"
#include "support/temp_dir.h"
#include "support/text_file.h"

namespace {

// POSIX TZ strings count the offset west of UTC, so "XST-1" is one hour east and an expected 3600
// seconds, while "XST+5" gives -18000.
TEST(OsServices, TimeZoneOffsetIncludesDaylightSaving)
{
    struct Case {
        const char *tz;
        long offset;
    } cases[] = {
        {"UTC0", 0},
        {"XST-1", 3600},
        {"XST+5", -18000},
        // Daylight saving in force all year round: one hour east in summer.
        {"XST-1XDT,J1/0,J365/25", 7200},
    };
    // TZ is copied into a string because setenv may replace the storage that saved points into; it
    // is restored or unset afterwards.
    const char *saved = getenv("TZ");
    std::string old = saved != nullptr ? saved : "";
    for (const Case &c : cases) {
        setenv("TZ", c.tz, 1);
        // The call with the case pointer must reflect the TZ just set; the call with null right
        // after must return the same value, which the failure message calls cached.
        EXPECT_EQ(fw_tzoff(&c), c.offset) << c.tz;
        EXPECT_EQ(fw_tzoff(nullptr), c.offset) << "cached " << c.tz;
    }
    if (saved != nullptr) {
        setenv("TZ", old.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    // tzset makes the C library reread the restored TZ, so later tests do not keep the last test
    // zone.
    tzset();
}

TEST(OsServices, ReservedDescriptorOption)
{
    int thousand = 1000, ten = 10;
    // A request of 1000 is clamped to 256, and the option is recorded as a bit in hv_os__options.
    EXPECT_EQ(HvOsOptionSet(HV_OS_OPT_RESERVE_FDS, &thousand), 1);
    EXPECT_EQ(hv_os__reserved_fds, 256);
    EXPECT_EQ(hv_os__options & HV_OS_OPT_RESERVE_FDS, 1u);
    // A value under the cap is taken as given.
    EXPECT_EQ(HvOsOptionSet(HV_OS_OPT_RESERVE_FDS, &ten), 1);
    EXPECT_EQ(hv_os__reserved_fds, 10);
    // Setting an option value the call does not handle returns 0.
    EXPECT_EQ(HvOsOptionSet(0x8, &ten), 0);
    // Reset returns 1 and clears the flag bit.
    EXPECT_EQ(HvOsOptionReset(HV_OS_OPT_RESERVE_FDS), 1);
    EXPECT_EQ(hv_os__options & HV_OS_OPT_RESERVE_FDS, 0u);
}

// The switch is decided once, so each case calls fw_use_mmap in a fresh death-test child and
// reports the answer as its exit code: FW_NDB_FILE or HV_CHECK_LEAKS turns mmap off, and
// FW_NDB_MMAP or no variable leaves it on.
TEST(OsServices, MmapSwitchIsDecidedOnceFromTheEnvironment)
{
    struct Case {
        const char *set;
        int expected;
    } cases[] = {{"FW_NDB_FILE", 0}, {"FW_NDB_MMAP", 1}, {"HV_CHECK_LEAKS", 0}, {nullptr, 1}};
    // The threadsafe style runs this program again for each child, which inherits the environment
    // set just before, so the decision is made anew.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case &c : cases) {
        // All three variables are cleared before each case so only the one the case names is set.
        unsetenv("FW_NDB_FILE");
        unsetenv("FW_NDB_MMAP");
        unsetenv("HV_CHECK_LEAKS");
        if (c.set != nullptr)
            setenv(c.set, "1", 1);
        EXPECT_EXIT(exit(fw_use_mmap()), testing::ExitedWithCode(c.expected), "") << (c.set ? c.set : "none");
    }
    // Cleared again so later tests start without them.
    unsetenv("FW_NDB_FILE");
    unsetenv("FW_NDB_MMAP");
    unsetenv("HV_CHECK_LEAKS");
}

TEST(OsServices, PidFiles)
{
    TempDir dir;
    std::string path = dir.file("app.pid");
    // HvSavePid writes the decimal pid with no trailing newline, as the exact comparison shows.
    ASSERT_EQ(HvSavePid(path.c_str()), 1);
    EXPECT_EQ(read_text_file(path), std::to_string(getpid()));
    int pid = 0;
    EXPECT_EQ(HvGetPid(path.c_str(), &pid), 1);
    EXPECT_EQ(pid, getpid());

    // Contents that are not a number and a missing file both make HvGetPid return 0.
    write_text_file(path, "not a number");
    EXPECT_EQ(HvGetPid(path.c_str(), &pid), 0);
    EXPECT_EQ(HvGetPid(dir.file("missing").c_str(), &pid), 0);

    // A pid file planted as a link is replaced, and its target is left alone.
    std::string target = dir.file("target");
    write_text_file(target, "keep");
    std::string link = dir.file("link.pid");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    // Reading through a symbolic link is refused, while saving replaces the link itself, so the
    // target keeps "keep".
    EXPECT_EQ(HvGetPid(link.c_str(), &pid), 0) << "read through a link";
    EXPECT_EQ(HvSavePid(link.c_str()), 1);
    EXPECT_EQ(read_text_file(target), "keep");
    // A path whose directory does not exist cannot be saved.
    EXPECT_EQ(HvSavePid(dir.file("no/such/dir.pid").c_str()), 0);
    std::string fifo = dir.file("fifo.pid");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening the FIFO to read while waiting for a writer would hang the test here.
    EXPECT_EQ(HvGetPid(fifo.c_str(), &pid), 0) << "a FIFO is refused without waiting for a writer";
}

TEST(OsServices, PopenRunsTheCommandAndReapsIt)
{
    // The second echo goes to /dev/null, so the pipe carries only "hello\n".
    FILE *r = fw_popen("echo hello; echo again >/dev/null", "r");
    ASSERT_NE(r, nullptr);
    char line[64] = {};
    ASSERT_NE(fgets(line, sizeof(line), r), nullptr);
    EXPECT_STREQ(line, "hello\n");
    // fw_pclose returns a wait status, decoded with WIFEXITED and WEXITSTATUS.
    int status = fw_pclose(r);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // waitpid with -1 and WNOHANG returns -1 when no child is left, showing that fw_pclose reaped
    // the shell.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child was left unreaped";

    TempDir dir;
    std::string out = dir.file("out");
    FILE *w = fw_popen(("cat > " + out).c_str(), "w");
    ASSERT_NE(w, nullptr);
    // The read end of this pipe must not leak into the next command, or its
    // cat would never see the end of input.
    FILE *other = fw_popen("/bin/true", "r");
    // The text reaches the file only once fw_pclose(w) closes the write end and cat sees end of
    // input; a normal exit gives 0.
    fputs("written", w);
    EXPECT_EQ(fw_pclose(w), 0);
    fw_pclose(other);
    EXPECT_EQ(read_text_file(out), "written");

    // A program that cannot be found still yields a stream; the failure shows as exit status 255
    // from fw_pclose.
    FILE *missing = fw_popen("/no/such/program", "r");
    ASSERT_NE(missing, nullptr);
    status = fw_pclose(missing);
    EXPECT_EQ(WEXITSTATUS(status), 255);
    // Mode "rw" is refused, and a stream fw_popen did not open gives -1.
    EXPECT_EQ(fw_popen("true", "rw"), nullptr);
    EXPECT_EQ(fw_pclose(stdin), -1);
}

// A FIFO, a directory or an oversized file as either release file counts as
// no file, at once.
TEST(OsServices, ReleaseFilesThatAreNoRegularFilesWithinTheCapAreNone)
{
    // Each planted kind is tried both as hv-release and as cd.ver, with a size of 64 << 10 bytes,
    // that is 64 KiB.
    TempDir etc;
    hv__set_etc_root(etc.path().c_str());
    for (const PlantedCase &c : planted_cases()) {
        for (const char *planted : {"hv-release", "cd.ver"}) {
            std::filesystem::remove_all(etc.file("hv-release"));
            std::filesystem::remove_all(etc.file("cd.ver"));
            // An empty hv-release is written first so the case reaches cd.ver.
            if (std::string(planted) == "cd.ver")
                std::ofstream(etc.file("hv-release")) << "";
            ASSERT_TRUE(plant(c.kind, etc.file(planted), size_t(64) << 10)) << c.name;
            HvOsVer v;
            uint32_t kind = 0;
            // seconds_taken times the call; under one second shows it neither waited on a FIFO nor
            // read the whole oversized file.
            EXPECT_LT(seconds_taken([&] { kind = HvGetOsVer(&v); }), 1.0) << planted << " as " << c.name;
            // A planted cd.ver leaves Brantholm from the empty hv-release, while a planted
            // hv-release counts as absent and gives Linux50.
            EXPECT_EQ(kind, std::string(planted) == "cd.ver" ? HV_OS_BRANTHOLM : HV_OS_LINUX50)
                << planted << " as " << c.name;
            // major must differ from HV_OS_FIXED_FIELD, which the next test sees only when cd.ver
            // supplied a version.
            EXPECT_NE(v.major, HV_OS_FIXED_FIELD) << planted << " as " << c.name;
        }
    }
    hv__set_etc_root(nullptr);
}

TEST(OsServices, OsVersionFromTheReleaseFiles)
{
    TempDir etc;
    hv__set_etc_root(etc.path().c_str());
    struct Case {
        const char *release; // null: no hv-release
        const char *cd_ver;  // null: no cd.ver
        bool orla;
        uint32_t kind;
        const char *description; // null: from uname
        bool fixed_version;
    } cases[] = {
        {nullptr, nullptr, false, HV_OS_LINUX50, nullptr, false},
        {"", "SU_Major='V11 Build 3' extra\nSU_Minor=20\n", false, HV_OS_BRANTHOLM, "V11 Build 3 20", true},
        {"", "SU_Major=V10\r\nbpro=1\nSU_Minor='5'\n", false, HV_OS_BRANTHOLM_PRO, "V10 5", true},
        {"", nullptr, false, HV_OS_BRANTHOLM, " ", false},
        {nullptr, nullptr, true, HV_OS_ORLA, nullptr, false},
    };
    // Removing the three files first keeps one case's files from carrying into the next.
    for (const Case &c : cases) {
        unlink(etc.file("hv-release").c_str());
        unlink(etc.file("cd.ver").c_str());
        unlink(etc.file("appliance_config.xml").c_str());
        if (c.release != nullptr)
            write_text_file(etc.file("hv-release"), c.release);
        if (c.cd_ver != nullptr)
            write_text_file(etc.file("cd.ver"), c.cd_ver);
        if (c.orla)
            write_text_file(etc.file("appliance_config.xml"), "");
        HvOsVer v;
        // Traced cases: quoted SU_Major 'V11 Build 3' is taken up to its closing quote, dropping "
        // extra", and SU_Minor follows after a space, giving "V11 Build 3 20"; "\r\n" is dropped
        // from V10, bpro=1 selects the PRO kind and '5' loses its quotes; an empty hv-release
        // alone gives description " "; appliance_config.xml alone gives Orla.
        EXPECT_EQ(HvGetOsVer(&v), c.kind);
        EXPECT_EQ(v.kind, c.kind);
        // fixed[0] and fixed[2] hold HV_OS_FIXED_FIELD in each case, while major holds it only
        // when cd.ver supplied a version.
        EXPECT_EQ(v.fixed[0], HV_OS_FIXED_FIELD);
        EXPECT_EQ(v.fixed[2], HV_OS_FIXED_FIELD);
        if (c.description != nullptr) {
            EXPECT_STREQ(v.description, c.description);
        }
        EXPECT_EQ(v.major == HV_OS_FIXED_FIELD, c.fixed_version) << v.description;
        EXPECT_EQ(IsOrla(), c.orla ? 1 : 0);
    }
    hv__set_etc_root(nullptr);

    struct Name {
        uint32_t kind;
        const char *name;
    } names[] = {
        {0x1, "Windows NT"}, {0x40, "Windows Millenium"}, {0x10000, "Brantholm"}, {0x100000, "Linux50"},
        {0x800000, "Orla"},  {0x8000000, "Windows 8.1"},  {0x3, "Unknown OS"},    {0, "Unknown OS"}};
    // Only the listed single kind values have names; 0x3 and 0 map to "Unknown OS".
    for (const Name &n : names)
        EXPECT_STREQ(HvOsVer2String(&n.kind), n.name);
    EXPECT_EQ(HvGetOsVerIs9x(), 0);

    char buf[8192];
    // The full string starts with "Linux "; a 5-byte buffer or a null buffer is refused with 0.
    EXPECT_EQ(HvGetOsVerString(buf, sizeof(buf)), 1);
    EXPECT_EQ(strncmp(buf, "Linux ", 6), 0) << buf;
    EXPECT_EQ(HvGetOsVerString(buf, 5), 0);
    EXPECT_EQ(HvGetOsVerString(nullptr, 5), 0);
}

TEST(OsServices, SystemFacts)
{
    TempDir proc;
    // Only lines that start with "processor" count: "flags: processor" does not, so two processors
    // result.
    write_text_file(proc.file("cpuinfo"), "processor\t: 0\nmodel\t: x\n\nprocessor\t: 1\nflags: processor\n");
    hv__set_proc_root(proc.path().c_str());
    int count = 0;
    EXPECT_EQ(HvGetProcessorCount(&count), 1);
    EXPECT_EQ(count, 2);
    hv__set_proc_root(nullptr);
    // A proc root with no cpuinfo makes the call fail with 0.
    hv__set_proc_root(proc.file("none").c_str());
    EXPECT_EQ(HvGetProcessorCount(&count), 0);
    hv__set_proc_root(nullptr);

    int page = 0;
    EXPECT_EQ(HvGetPageSize(&page), 1);
    EXPECT_EQ(page, static_cast<int>(sysconf(_SC_PAGESIZE)));

    unsigned char bytes[64] = {};
    // hv_get_random_bytes returns 0 on success; 64 zero bytes from a working source are
    // vanishingly unlikely, so at least one nonzero byte is required.
    EXPECT_EQ(hv_get_random_bytes(bytes, sizeof(bytes)), 0);
    int nonzero = 0;
    for (unsigned char b : bytes)
        nonzero += b != 0;
    EXPECT_GT(nonzero, 0);

    char path[] = "C:\\fw\\conf\\x";
    // Backslashes become slashes in place; a null path is accepted without effect.
    fw_convert_path(path);
    EXPECT_STREQ(path, "C:/fw/conf/x");
    fw_convert_path(nullptr);

    unsetenv("NEXAL_TEST_DEBUG_SWITCH");
    EXPECT_EQ(check_env_debug("NEXAL_TEST_DEBUG_SWITCH"), 0);

    struct timeval tv;
    GetTime(&tv);
    EXPECT_GT(tv.tv_sec, 1600000000);
    // get_std_handle gives back the descriptor number unchanged.
    EXPECT_EQ(get_std_handle(2), 2);
}

TEST(OsServices, PasswordPromptWithoutATerminal)
{
    // Without a controlling terminal the prompt goes to standard error and the
    // line comes from standard input.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    if (child == 0) {
        // setsid leaves the child without a controlling terminal, so getpass_fw must read the pipe
        // on standard input.
        setsid();
        dup2(fds[0], STDIN_FILENO);
        char *got = getpass_fw("Password: ");
        _exit(strcmp(got, "s3cret") == 0 ? 0 : 1);
    }
    close(fds[0]);
    // Both lines go in one write; the answer must be only "s3cret", without its newline and
    // without the second line.
    ASSERT_EQ(write(fds[1], "s3cret\nnext\n", 12), 12);
    close(fds[1]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(OsServices, ProcessIdAndLimits)
{
    // The unique id is the pid, also in a child made with hv_fork.
    EXPECT_EQ(hv_get_process_unique_id(), getpid());
    pid_t child = hv_fork();
    if (child == 0)
        _exit(hv_get_process_unique_id() == getpid() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(hv_waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    int limit = 0;
    // get_file_limit returns 0 on success; raise_file_limit returns the new limit, which must not
    // be below the old one.
    EXPECT_EQ(get_file_limit(&limit), 0);
    EXPECT_GT(limit, 0);
    int raised = raise_file_limit();
    EXPECT_GE(raised, limit);
    // Lowering the limit to 64 runs in a death-test child so this process keeps its raised limit.
    EXPECT_EXIT(exit(set_file_limit(64) == 0 && get_file_limit(&limit) == 0 && limit == 64 ? 0 : 1),
                testing::ExitedWithCode(0), "");
    // A null out pointer is refused with -1.
    EXPECT_EQ(get_file_limit(nullptr), -1);

    void (*handler)(int) = nullptr;
    int flags = -1;
    EXPECT_EQ(fwgetsignal(SIGINT, &handler, &flags), 0);
    // An out-of-range signal number gives -1.
    EXPECT_EQ(fwgetsignal(12345, &handler, &flags), -1);
    sigset_t set, old;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR2);
    EXPECT_EQ(fwsigblock(&set, &old), 0);
    sigset_t now;
    // A null new mask only reads the current mask into now.
    fwsigsetmask(nullptr, &now);
    EXPECT_TRUE(sigismember(&now, SIGUSR2));
    EXPECT_EQ(fwsigunblock(&set, nullptr), 0);
    // Restoring the saved mask leaves SIGUSR2 as it was before the test.
    EXPECT_EQ(fwsigsetmask(&old, nullptr), 0);
}

} // namespace
