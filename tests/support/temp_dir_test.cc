#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/temp_dir.h"
#include "support/text_file.h"

namespace {

TEST(TempDir, MadeAndRemovedWithItsContents)
{
    std::string path;
    {
        TempDir dir;
        path = dir.path();
        ASSERT_TRUE(std::filesystem::is_directory(path));
        std::filesystem::create_directory(dir.file("sub"));
        std::FILE *f = std::fopen(dir.file("sub/leftover").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        // A directory a test closed, which a user other than root cannot
        // empty as it is.
        std::filesystem::create_directory(dir.file("closed"));
        write_text_file(dir.file("closed/kept"), "x");
        ASSERT_EQ(chmod(dir.file("closed").c_str(), 0500), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A directory whose object is never destroyed (a fixture made once per
// process) goes when its process exits; a forked child that exits leaves
// the directories of its parent alone.
TEST(TempDir, NeverDestroyedGoesAtExitOfTheProcessThatMadeIt)
{
    const TempDir parent;
    const std::string told = parent.file("child's directory");
    EXPECT_EXIT(
        {
            static const TempDir *kept = new TempDir;
            write_text_file(kept->file("inside"), "x");
            write_text_file(told, kept->path());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const std::string made = read_text_file(told);
    ASSERT_NE(made, "");
    EXPECT_FALSE(std::filesystem::exists(made)) << made;
    EXPECT_TRUE(std::filesystem::is_directory(parent.path()));
}

TEST(TempDir, UncreatableDirectoryFailsTheTest)
{
    // /proc is a directory in which nobody, root included, makes one.
    const char *saved = std::getenv("TMPDIR");
    std::string kept = saved ? saved : "";
    setenv("TMPDIR", "/proc", 1);
    EXPECT_THROW(TempDir{}, std::runtime_error);
    if (saved)
        setenv("TMPDIR", kept.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

} // namespace
