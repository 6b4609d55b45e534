#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "support/environment_snapshot.h"
#include "support/program_copy.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"

namespace {

// A program in a directory closed to others, as a build tree in root's
// home is: another user cannot start it, but can start its copy, which
// runs as before and still has the program's name.
TEST(ProgramCopy, AnotherUserRunsTheCopyOfAProgramItCannotReach)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can run a program as another user";
    const TempDir closed;
    ASSERT_EQ(chmod(closed.path().c_str(), 0700), 0);
    const std::string program = closed.file("whoami-here");
    std::filesystem::copy_file("/usr/bin/id", program);
    // runuser gives up root's capabilities before it starts the program
    // (setpriv keeps them until exec, which then finds any path).
    const std::string asNobody = "runuser -u nobody -- ";
    const CommandResult original = run(asNobody + program + " -u 2>&1");
    EXPECT_NE(original.status, 0) << original.out;
    EXPECT_NE(original.out.find("Permission denied"), std::string::npos) << original.out;

    const ProgramCopy copy(program, 65534);
    EXPECT_EQ(std::filesystem::path(copy.path()).filename(), "whoami-here");
    EXPECT_EQ(copy.path().rfind(std::filesystem::temp_directory_path().string(), 0), 0u) << copy.path();
    EXPECT_TRUE(copy.environment().empty()) << "id loads only the system's libraries";
    const CommandResult copied = run(asNobody + copy.path() + " -u 2>&1");
    EXPECT_EQ(copied.status, 0) << copied.out;
    EXPECT_EQ(copied.out, "65534\n");
}

// A copy made under a TMPDIR the user cannot search (one inside a home
// directory, mode 0700) is refused with the directory that stops the user,
// so that a test that runs a program as that user says why it fails; the
// scratch directory of the copy goes with the refusal.
TEST(ProgramCopy, ACopyTheUserCannotReachNamesTheClosedDirectory)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can check as another user";
    const TempDir home;
    ASSERT_EQ(chmod(home.path().c_str(), 0700), 0);
    const std::string tmp = home.file("tmp");
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    ASSERT_EQ(chmod(tmp.c_str(), 01777), 0);
    const EnvironmentSnapshot environment;
    setenv("TMPDIR", tmp.c_str(), 1);
    try {
        const ProgramCopy copy("/usr/bin/id", 65534);
        ADD_FAILURE() << "user 65534 was given " << copy.path();
    } catch (const std::runtime_error &refused) {
        const std::string what = refused.what();
        EXPECT_EQ(what.rfind("user 65534 cannot read the copy " + tmp + "/nexal_test_", 0), 0u) << what;
        EXPECT_NE(what.find("/id; user 65534 cannot search the directory " + home.path() +
                            " (owner uid 0, mode 0700) on the way to " + tmp + "/nexal_test_"),
                  std::string::npos)
            << what;
    }
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

// Who may read a file: the directories above it count, and root's reading
// it says nothing of another user. What stops the user is the first closed
// directory on the way, named with its owner and mode.
TEST(ProgramCopy, UserCanReadFollowsTheModesOfTheWholePath)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can check as another user";
    const TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(UserCannotReach(65534, dir.path()), "");
    const std::string open = dir.write("open", "x");
    const std::string closed = dir.write("closed", "x");
    ASSERT_EQ(chmod(open.c_str(), 0644), 0);
    ASSERT_EQ(chmod(closed.c_str(), 0600), 0);
    EXPECT_TRUE(UserCanRead(65534, open));
    EXPECT_FALSE(UserCanRead(65534, closed));
    EXPECT_TRUE(UserCanRead(0, closed));
    EXPECT_EQ(UserCannotReach(65534, closed), "") << "a closed file leaves its way open";
    ASSERT_EQ(mkdir(dir.file("inner").c_str(), 0700), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0);
    EXPECT_FALSE(UserCanRead(65534, open));
    const std::string stop = " on the way to ";
    const std::string hint = ": give the tests a TMPDIR every user can search (scripts/test.sh finds one)";
    EXPECT_EQ(UserCannotReach(65534, dir.file("inner/deeper")), "user 65534 cannot search the directory " +
                                                                    dir.path() + " (owner uid 0, mode 0700)" +
                                                                    stop + dir.file("inner/deeper") + hint);
    ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
    EXPECT_TRUE(UserCanRead(65534, open));
    EXPECT_EQ(UserCannotReach(65534, dir.file("inner")), "user 65534 cannot search the directory " +
                                                             dir.file("inner") + " (owner uid 0, mode 0700)" +
                                                             stop + dir.file("inner") + hint);
}

// The libraries ldd lists, by path, the dynamic linker's own included.
TEST(ProgramCopy, SharedLibrariesListsWhatTheLinkerLoads)
{
    const std::vector<std::string> libraries = SharedLibraries("/usr/bin/id");
    ASSERT_FALSE(libraries.empty());
    bool libc = false;
    for (const std::string &library : libraries) {
        EXPECT_EQ(library.front(), '/') << library;
        EXPECT_TRUE(std::filesystem::exists(library)) << library;
        libc = libc || std::filesystem::path(library).filename() == "libc.so.6";
    }
    EXPECT_TRUE(libc);
}

} // namespace
