/*
 * Tests hvfile_read_regular and hvfile_open_regular, which read a named file only when it is a
 * regular file within a byte cap. The result goes into a byte vector, into a secret holder, or out
 * as an open stream. Each test makes its files under a TempDir and calls the reader with a cap and
 * flags. It then checks the return, errno, the reason written to why, and what was left in the
 * output. An optional stat argument reports what was found, so a link's target and a refused FIFO
 * can both be checked.
 */
#include "base/util/regular_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "base/util/secret_bytes.h"
#include "support/secret_watch.h"
#include "support/temp_dir.h"

namespace {

TEST(RegularFile, ReadsAWholeRegularFileOrLink)
{
    TempDir dir;
    // The content holds a zero byte, so comparing against a five-byte std::string shows the reader
    // does not stop at it.
    std::string path = dir.write("data", std::string("ab\0cd", 5));
    std::string link = dir.path() + "/link";
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    struct stat target;
    ASSERT_EQ(stat(path.c_str(), &target), 0);
    for (const std::string &name : {path, link}) {
        std::vector<unsigned char> bytes;
        std::string why;
        struct stat st {};
        // The cap of 5 equals the file's size, so a file exactly at the cap is read; for the link,
        // the inode check shows the stat is the target's.
        ASSERT_EQ(hvfile_read_regular(name.c_str(), 5, 0, bytes, &why, &st), 0) << why;
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("ab\0cd", 5));
        EXPECT_EQ(st.st_ino, target.st_ino) << name;
    }
    std::vector<unsigned char> bytes;
    // An empty file reads with success even with a null why pointer.
    EXPECT_EQ(hvfile_read_regular(dir.write("empty", "").c_str(), 5, 0, bytes, nullptr), 0);
    EXPECT_TRUE(bytes.empty());
}

// A secret file read into a holder: what the holder had goes wiped, and a
// refused read leaves it empty with the bytes of the last read wiped.
TEST(RegularFile, ReadsASecretIntoAHolderThatWipesWhatItHeld)
{
    TempDir dir;
    std::string path = dir.write("key", "k3y-bytes");
    SecretWatch watch;
    hvSecret held("previous", 8);
    std::string why;
    ASSERT_EQ(hvfile_read_regular(path.c_str(), 64, 0, held, &why), 0) << why;
    EXPECT_EQ(std::string(held.chars(), held.size()), "k3y-bytes");
    // The watch is queried by size: 8 is the length of "previous", which the holder had before,
    // and 9 is the length of "k3y-bytes", checked after the failed read.
    EXPECT_EQ(watch.count(8), 1u);
    EXPECT_EQ(hvfile_read_regular((dir.path() + "/missing").c_str(), 64, 0, held, &why), -1);
    EXPECT_EQ(why, "No such file or directory");
    EXPECT_TRUE(held.empty());
    EXPECT_EQ(watch.count(9), 1u);
    EXPECT_EQ(watch.unwiped(8) + watch.unwiped(9), 0u);
}

// Each refusal comes at once, with errno and the reason a caller names.
TEST(RegularFile, RefusesWhatIsNotARegularFileWithinTheCap)
{
    TempDir dir;
    std::string fifo = dir.path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Eleven bytes against the cap of 10 used below is one over, which gives EFBIG and a reason
    // that names the cap.
    std::string big = dir.write("big", std::string(11, 'x'));
    std::string link = dir.path() + "/link";
    // The same oversized file behind a link: with HVFILE_NOFOLLOW the result is ELOOP rather than
    // EFBIG, so the link is refused before the size counts.
    ASSERT_EQ(symlink(big.c_str(), link.c_str()), 0);
    struct Case {
        std::string path;
        int flags;
        int error;
        const char *why;
    } cases[] = {
        {fifo, 0, EINVAL, "not a regular file"},
        {dir.path(), 0, EISDIR, "not a regular file"},
        {"/dev/zero", 0, EINVAL, "not a regular file"},
        {big, 0, EFBIG, "larger than 10 bytes"},
        {dir.path() + "/missing", 0, ENOENT, "No such file or directory"},
        {link, HVFILE_NOFOLLOW, ELOOP, "Too many levels of symbolic links"},
        {"", 0, EINVAL, "no file name"},
    };
    for (const Case &c : cases) {
        // The vector starts non-empty, so the check that it is empty afterwards shows a refusal
        // clears it.
        std::vector<unsigned char> bytes{1, 2};
        std::string why;
        // errno is zeroed first so that a stale value cannot satisfy the check.
        errno = 0;
        EXPECT_EQ(hvfile_read_regular(c.path.c_str(), 10, c.flags, bytes, &why), -1) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
        EXPECT_EQ(why, c.why) << c.path;
        EXPECT_TRUE(bytes.empty()) << c.path;
    }
    // What was refused for its type is told, for a caller that keeps it.
    std::vector<unsigned char> bytes;
    struct stat st {};
    // why is null here, but the stat is still filled in for the refused FIFO.
    EXPECT_EQ(hvfile_read_regular(fifo.c_str(), 10, 0, bytes, nullptr, &st), -1);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The stream gives the file's bytes and then its end, an empty file
// included; a refusal is the reader's, at once.
TEST(RegularFile, StreamsWhatItReads)
{
    TempDir dir;
    // The empty file must give EOF on its first getc, with the stream still opened.
    for (const std::string &content : {std::string("one\ntwo"), std::string()}) {
        std::vector<unsigned char> bytes;
        std::string why;
        FILE *fp = hvfile_open_regular(dir.write("data", content).c_str(), 16, 0, bytes, &why);
        ASSERT_NE(fp, nullptr) << why;
        std::string got;
        for (int c; (c = getc(fp)) != EOF;)
            got.push_back(static_cast<char>(c));
        fclose(fp);
        EXPECT_EQ(got, content);
    }
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::vector<unsigned char> bytes;
    std::string why;
    // A FIFO with no writer gives a null stream; the test reaching the next line shows the open
    // did not wait.
    EXPECT_EQ(hvfile_open_regular(dir.file("fifo").c_str(), 16, 0, bytes, &why), nullptr);
    EXPECT_EQ(why, "not a regular file");
}

} // namespace
