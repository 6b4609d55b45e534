/*
 * Tests the file helpers: is_path's check for names that begin like a path, hvfile_shortname's
 * extraction of a file's bare name into a caller's buffer, the stream and path copies, and
 * hvfile_rename within one file system and across two. The fw_ names are called in the same places
 * with the same expectations as the hvfile_ ones. Every test works in its own TempDir. The
 * cross-device rename is skipped when /dev/shm lies on the temporary directory's own device.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "base/product/hvfile_io.h"
#include "support/temp_dir.h"
#include "support/text_file.h"

namespace {} // namespace

TEST(HvfileIo, PathLikeNames)
{
    // Only a leading "/", "./" or "../" makes a path; a slash further in, as in "x/y", or a name
    // made of dots alone does not.
    for (const char *yes : {"/x", "./x", "../x", "/"})
        EXPECT_EQ(is_path(yes), 1) << yes;
    for (const char *no : {"x/y", ".x", "..x", ".", ""})
        EXPECT_EQ(is_path(no), 0) << no;
    EXPECT_EQ(is_path(nullptr), 0);
}

TEST(HvfileIo, ShortNameIsTheLastComponentWithoutExtensionAndTerminated)
{
    // In the cases the bare name follows the last '/', '\\' or ':', and only the last extension is
    // dropped ("file.tar"). A dot inside a directory is ignored, and a name whose only separator
    // opens the path keeps it ("/name"). Size 3 holds two characters and the terminator, giving
    // "na"; size 1 leaves room only for the terminator.
    struct Case {
        const char *path;
        size_t size;
        const char *want;
    } cases[] = {
        {"/a/b/name.ext", 64, "name"},
        {"c:\\dir\\prog.exe", 64, "prog"},
        {"host:file.tar.gz", 64, "file.tar"},
        {"plain", 64, "plain"},
        {"/a.b/name", 64, "name"},
        {"/name.x", 64, "/name"},
        {"/a/b/name.ext", 3, "na"},
        {"/a/b/name.ext", 1, ""},
    };
    for (const Case &c : cases) {
        char buf[64];
        // Filling the buffer with 'X' makes a missing terminator show up as trailing X's in the
        // string comparison.
        memset(buf, 'X', sizeof buf);
        ASSERT_EQ(hvfile_shortname(c.path, buf, c.size), buf) << c.path;
        EXPECT_STREQ(buf, c.want) << c.path << " size " << c.size;
    }
    char buf[4];
    // A null path or a zero size gives null instead of the buffer.
    EXPECT_EQ(hvfile_shortname(nullptr, buf, sizeof buf), nullptr);
    EXPECT_EQ(hvfile_shortname("x", buf, 0), nullptr);
    EXPECT_STREQ(fw_shortname("/usr/bin/fwd.sh"), "fwd");
}

// The copy runs to the end of the source, whatever length the source
// reports: /proc files report none.
TEST(HvfileIo, CopyRunsToTheEndOfTheSource)
{
    TempDir dir;
    FILE *in = fopen("/proc/self/status", "r");
    ASSERT_NE(in, nullptr);
    FILE *out = fopen(dir.file("status").c_str(), "w+");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(hvfile_copyfp(in, out, 0), 0);
    fclose(in);
    fclose(out);
    // The copy must begin with the status file's first field, "Name:", so it holds the content and
    // not an empty file.
    EXPECT_EQ(read_text_file(dir.file("status")).rfind("Name:", 0), 0u);

    // A 200000-byte file checks that the whole content arrives through the path-based copy, not
    // just a prefix.
    std::string big(200000, 'b');
    std::string src = dir.write("big", big);
    EXPECT_EQ(fw_copy(src.c_str(), dir.file("copy").c_str(), 1), 0);
    EXPECT_EQ(read_text_file(dir.file("copy")), big);
    // A missing source and a null source both make the copy fail with -1.
    EXPECT_EQ(hvfile_copy(dir.file("missing").c_str(), dir.file("copy2").c_str(), 0), -1);
    EXPECT_EQ(hvfile_copy(nullptr, dir.file("copy2").c_str(), 0), -1);
}

// A full device takes the buffered bytes and fails them at the flush.
TEST(HvfileIo, CopyReportsAFailedFlushOrClose)
{
    TempDir dir;
    std::string src = dir.write("src", "some bytes");
    FILE *in = fopen(src.c_str(), "r");
    // Writes to /dev/full succeed into the stdio buffer and fail only when it is flushed, so the
    // copy can see the failure only at the flush or close.
    FILE *full = fopen("/dev/full", "w");
    ASSERT_TRUE(in != nullptr && full != nullptr);
    EXPECT_EQ(fw_copyfp(in, full, 0), -1);
    fclose(in);
    fclose(full);
    EXPECT_EQ(hvfile_copy(src.c_str(), "/dev/full", 0), -1);
    // The failed copy leaves /dev/full in place rather than removing or replacing the destination.
    EXPECT_EQ(access("/dev/full", F_OK), 0);
}

TEST(HvfileIo, RenameMovesAcrossFileSystems)
{
    TempDir dir;
    std::string from = dir.write("from", "moved");
    EXPECT_EQ(hvfile_rename(from.c_str(), dir.file("to").c_str(), 0), 0);
    EXPECT_EQ(read_text_file(dir.file("to")), "moved");
    EXPECT_EQ(access(from.c_str(), F_OK), -1);
    // The source is gone after the move, so renaming it a second time fails.
    EXPECT_EQ(fw_rename(from.c_str(), dir.file("again").c_str(), 0), -1);

    struct stat a, b;
    // The pid suffix keeps runs of the test from sharing one target name.
    std::string other = "/dev/shm/hvfile_io_test_" + std::to_string(getpid());
    // An equal st_dev means /dev/shm shares the temporary directory's file system, so there is no
    // cross-device move to test.
    if (stat("/dev/shm", &b) != 0 || stat(dir.path().c_str(), &a) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system";
    EXPECT_EQ(hvfile_rename(dir.file("to").c_str(), other.c_str(), 1), 0);
    EXPECT_EQ(read_text_file(other), "moved");
    EXPECT_EQ(access(dir.file("to").c_str(), F_OK), -1);
    // The moved file lies outside the TempDir, so it is removed here.
    unlink(other.c_str());
}
