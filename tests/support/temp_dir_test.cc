#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/temp_dir.h"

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
    }
    EXPECT_FALSE(std::filesystem::exists(path));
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
