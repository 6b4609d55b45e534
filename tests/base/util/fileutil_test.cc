/*
 * Exercises the path-name, query, copy, move, temporary-name and directory helpers against real
 * files. The two PathNames tests need no files; every other test uses the FileUtil fixture, whose
 * TempDir supplies a fresh directory named by dir. Queries and DirectoryPathsThatDoNotFit set
 * dodebugprt to 1, capture stderr to check the diagnostic, and restore the saved value.
 * CopyIsPrivateWhileWritten runs hvFileCopy on a second thread with a FIFO as source, so the
 * target's mode can be read while the copy is still blocked.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/debug/debug.h"
#include "base/util/fileutil.h"

#include "support/temp_dir.h"
#include "support/text_file.h"

namespace fs = std::filesystem;

namespace {

// Masks with 0777 so checks compare only permission bits; a regular file with st_mode 0100640
// yields 0640.
mode_t mode_of(const fs::path &p)
{
    struct stat st;
    stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

// dir is initialised from scratch in declaration order, so scratch must stay declared before dir.
class FileUtil : public testing::Test {
protected:
    TempDir scratch;
    fs::path dir = scratch.path();
};

TEST(PathNames, BaseName)
{
    // size is the room handed to hvBaseName, not the path length: "plain" needs 6 bytes with its
    // final zero, so 5 gives null, while "abc" from "/x/abc" fits exactly in 4. A trailing slash
    // leaves an empty name.
    struct Case {
        const char *path;
        size_t size;
        const char *want;
    } cases[] = {
        {"/a/b", 8, "b"}, {"/a/", 8, ""}, {"plain", 8, "plain"}, {"plain", 5, nullptr}, {"/x/abc", 4, "abc"},
    };
    for (const Case &c : cases) {
        // Every size in the table is at most 8, so buf's 16 bytes cover it.
        char buf[16];
        const char *got = hvBaseName(c.path, buf, c.size);
        if (c.want)
            EXPECT_STREQ(got, c.want) << c.path;
        else
            EXPECT_EQ(got, nullptr) << c.path;
    }
}

TEST(PathNames, DirName)
{
    // Trailing slashes are dropped before the last component ("a/b//" gives "a"), a bare name
    // gives "." and the root stays "/". "/usr" needs 5 bytes with its zero, so size 4 fails and 5
    // succeeds; "." needs 2, so size 1 fails.
    struct Case {
        const char *path;
        size_t size;
        const char *want;
    } cases[] = {
        {"/usr/lib/", 16, "/usr"}, {"/usr/lib", 16, "/usr"}, {"file", 16, "."},
        {"/usr", 16, "/"},         {"/", 16, "/"},           {"a/b//", 16, "a"},
        {"/usr/lib/", 4, nullptr}, {"/usr/lib/", 5, "/usr"}, {"file", 1, nullptr},
    };
    for (const Case &c : cases) {
        char buf[16];
        const char *got = hvDirName(c.path, buf, c.size);
        if (c.want)
            EXPECT_STREQ(got, c.want) << c.path << " size " << c.size;
        else
            EXPECT_EQ(got, nullptr) << c.path << " size " << c.size;
    }
}

TEST_F(FileUtil, Queries)
{
    write_text_file(dir / "f", "12345");
    fs::create_symlink(dir / "f", dir / "lf");
    fs::create_symlink(dir, dir / "ld");
    // The table separates following from not following links: hvIsFile follows "lf" to the file
    // but hvIsRegularFile does not, and hvIsDir follows "ld" while hvIsDirEx with 1 treats it as
    // not a directory.
    struct Case {
        fs::path p;
        int file, regular, isdir, dir_nofollow;
    } cases[] = {
        {dir / "f", 1, 1, 0, 0}, {dir / "lf", 1, 0, 0, 0},      {dir / "ld", 0, 0, 1, 0},
        {dir, 0, 0, 1, 1},       {dir / "missing", 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(hvIsFile(c.p.c_str()), c.file) << c.p;
        EXPECT_EQ(hvIsRegularFile(c.p.c_str()), c.regular) << c.p;
        EXPECT_EQ(hvIsDir(c.p.c_str()), c.isdir) << c.p;
        EXPECT_EQ(hvIsDirEx(c.p.c_str(), 1), c.dir_nofollow) << c.p;
    }
    EXPECT_EQ(hvGetFileSize((dir / "f").c_str()), 5);
    // With 1 as the second argument the size through the link "lf" is still the 5 bytes of "f".
    EXPECT_EQ(hvGetFileSize_ex((dir / "lf").c_str(), 1), 5);
    EXPECT_EQ(hvGetFileSize64((dir / "missing").c_str()), -1);
    EXPECT_GT(hvGetFileMtime((dir / "f").c_str()), 0);
    EXPECT_EQ(hvGetFileUID((dir / "f").c_str()), (long long)getuid());
    EXPECT_EQ(hvFileExist(nullptr), 0);
    EXPECT_EQ(hvIsAbsolutePath("/x"), 1);
    EXPECT_EQ(hvIsAbsolutePath("x"), 0);
    char shortp[4];
    // "abc" plus its final zero fills the 4-byte buffer exactly; the return is the length 3.
    EXPECT_EQ(hvGetShortPathName("abc", shortp, sizeof shortp), 3);
    EXPECT_STREQ(shortp, "abc");
    EXPECT_EQ(hvGetShortPathName(nullptr, shortp, 4), -1);

    // A path that cannot be examined gives the one fixed debug line.
    int saved = dodebugprt;
    // The line is compared only from its "]" onwards, since the part before it is not fixed by
    // this test.
    dodebugprt = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(hvIsDir((dir / "missing").c_str()), 0);
    std::string line = testing::internal::GetCapturedStderr();
    // Restored before the check, so later tests see the original debug setting.
    dodebugprt = saved;
    EXPECT_TRUE(line.ends_with("] hvIsDir: Calling hvIsDirEx\n")) << line;
}

TEST_F(FileUtil, Copy)
{
    fs::path src = dir / "src", dst = dir / "dst";
    write_text_file(src, "new");
    // A mode unlike the umask default, so the check after copying shows the mode came from the
    // source.
    chmod(src.c_str(), 0640);
    write_text_file(dst, "old");
    // With 0 an existing target is left as it was, yet the call still reports 1.
    EXPECT_EQ(hvFileCopy(src.c_str(), dst.c_str(), 0), 1);
    EXPECT_EQ(read_text_file(dst), "old");
    EXPECT_EQ(hvFileCopy(src.c_str(), dst.c_str(), 1), 1);
    EXPECT_EQ(read_text_file(dst), "new");
    EXPECT_EQ(mode_of(dst), 0640u);

    fs::create_directory(dir / "into");
    // A directory target receives the copy under the source's own name.
    EXPECT_EQ(hvFileCopy(src.c_str(), (dir / "into").c_str(), 1), 1);
    EXPECT_EQ(read_text_file(dir / "into" / "src"), "new");

    // Copying a file onto itself keeps its content.
    EXPECT_EQ(hvFileCopy(src.c_str(), src.c_str(), 1), 1);
    EXPECT_EQ(read_text_file(src), "new");

    // A missing or null source reports 0.
    EXPECT_EQ(hvFileCopy((dir / "missing").c_str(), dst.c_str(), 1), 0);
    EXPECT_EQ(hvFileCopy(nullptr, dst.c_str(), 1), 0);
}

// The copy is private while it is written and takes the source's mode only
// when complete. A FIFO as source holds the copy open until the test has
// looked at the target's mode.
TEST_F(FileUtil, CopyIsPrivateWhileWritten)
{
    fs::path fifo = dir / "fifo", dst = dir / "dst";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0) << std::strerror(errno);
    // umask 022 clears no bit of 0600 or 0644, so both mode checks see exactly what the copy set;
    // umask is process-wide and is restored only after the join.
    mode_t saved_umask = umask(022);
    int copied = -1;
    std::thread copier([&] { copied = hvFileCopy(fifo.c_str(), dst.c_str(), 1); });

    // Opening the write end succeeds once the copy has opened the read end;
    // the copy then creates the target and waits for data.
    int fd = -1;
    // A non-blocking open of the write end fails until a reader exists; polling 5000 times at 1 ms
    // gives the copy about 5 seconds to open the source.
    for (int i = 0; i < 5000 && fd < 0; i++) {
        fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            usleep(1000);
    }
    for (int i = 0; i < 5000 && fd >= 0 && !fs::exists(dst); i++)
        usleep(1000);
    bool created = fs::exists(dst);
    // Read before any data is written, while the copy still waits on the FIFO and the target has
    // its in-progress mode.
    mode_t while_written = created ? mode_of(dst) : 0;
    if (fd >= 0) {
        // Writing and then closing the write end gives the copy its data and end of file, which
        // lets it finish so the join can return.
        EXPECT_EQ(write(fd, "data", 4), 4);
        close(fd);
    }
    copier.join();
    umask(saved_umask);
    // Assertions come after join and umask restore, because a failing ASSERT returns and a
    // still-joinable std::thread would terminate the process.
    ASSERT_GE(fd, 0) << "the copy never opened the source";
    ASSERT_TRUE(created);
    EXPECT_EQ(while_written, 0600u) << std::oct << while_written;
    EXPECT_EQ(copied, 1);
    EXPECT_EQ(read_text_file(dst), "data");
    EXPECT_EQ(mode_of(dst), 0644u);
}

TEST_F(FileUtil, RenameAndMove)
{
    fs::path a = dir / "a", b = dir / "b";
    write_text_file(a, "payload");
    EXPECT_EQ(hvFileRename(a.c_str(), b.c_str()), 1);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(read_text_file(b), "payload");
    // a was renamed away, so moving it again reports 0.
    EXPECT_EQ(hvFileMove(a.c_str(), b.c_str()), 0);

    // Across file systems the file is copied beside the target and renamed.
    struct stat here, shm;
    // Only a move between devices takes the copy-and-rename path, so the rest is skipped when
    // /dev/shm is missing or shares dir's device.
    if (stat("/dev/shm", &shm) != 0 || stat(dir.c_str(), &here) != 0 || shm.st_dev == here.st_dev)
        GTEST_SKIP() << "no second file system";
    char tmpl[] = "/dev/shm/fileutil_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr) << std::strerror(errno);
    fs::path other = tmpl;
    write_text_file(other / "x", "across");
    // 0604 is distinct from the umask default, so the check after the move shows the mode
    // travelled with the file.
    chmod((other / "x").c_str(), 0604);
    write_text_file(dir / "x", "replaced");
    EXPECT_EQ(hvFileMove((other / "x").c_str(), (dir / "x").c_str()), 1);
    EXPECT_EQ(read_text_file(dir / "x"), "across");
    EXPECT_EQ(mode_of(dir / "x"), 0604u);
    EXPECT_FALSE(fs::exists(other / "x"));
    // dir should hold just "b" and "x"; a temporary left beside the target would make 3.
    size_t entries = std::distance(fs::directory_iterator(dir), fs::directory_iterator{});
    EXPECT_EQ(entries, 2u) << "no temporary file left behind";
    fs::remove_all(other);
}

TEST_F(FileUtil, TempNames)
{
    char buf[512];
    // The name is created as a 0600 regular file inside the given directory, and a second call
    // yields a different name.
    ASSERT_NE(hvGetTempName(buf, sizeof buf, dir.c_str()), nullptr);
    EXPECT_EQ(fs::path(buf).parent_path(), dir);
    EXPECT_TRUE(fs::is_regular_file(buf));
    EXPECT_EQ(mode_of(buf), 0600u);
    char second[512];
    ASSERT_NE(hvGetTempName(second, sizeof second, dir.c_str()), nullptr);
    EXPECT_STRNE(buf, second);

    // A missing directory falls back to P_tmpdir; the file there lies outside scratch, hence the
    // unlink.
    ASSERT_NE(hvGetTempName(buf, sizeof buf, (dir / "missing").c_str()), nullptr);
    EXPECT_EQ(fs::path(buf).parent_path(), fs::path(P_tmpdir));
    unlink(buf);
    // 8 bytes cannot hold a name under dir, so null is returned.
    EXPECT_EQ(hvGetTempName(buf, 8, dir.c_str()), nullptr);
}

TEST_F(FileUtil, Directories)
{
    fs::path deep = dir / "a" / "b" / "c";
    // Intermediate directories are made too, each new one 0700, and repeating the call on an
    // existing path still reports 1.
    EXPECT_EQ(hvDirCreate(deep.c_str()), 1);
    EXPECT_EQ(mode_of(deep), 0700u);
    EXPECT_EQ(hvDirCreate(deep.c_str()), 1);
    write_text_file(deep / "f1", "one");
    write_text_file(dir / "a" / "f2", "two");

    fs::path copy = dir / "copy";
    // With the trailing slash the source's last name is kept, so the tree lands under copy/a.
    EXPECT_EQ(hvDirCopy((dir / "a/").c_str(), copy.c_str(), 0), 1);
    EXPECT_EQ(read_text_file(copy / "a" / "b" / "c" / "f1"), "one");
    EXPECT_EQ(read_text_file(copy / "a" / "f2"), "two");

    FsDir *d = FsDirOpen((dir / "a").c_str());
    ASSERT_NE(d, nullptr);
    std::set<std::string> names;
    while (const char *n = FsDirRead(d))
        names.insert(n);
    FsDirClose(d);
    // The listing includes "." and "..".
    EXPECT_EQ(names, (std::set<std::string>{".", "..", "b", "f2"}));
    EXPECT_EQ(FsDirOpen((dir / "missing").c_str()), nullptr);

    // A link inside the removed tree is removed, not followed.
    fs::create_directory(dir / "outside");
    write_text_file(dir / "outside" / "keep", "k");
    fs::create_directory_symlink(dir / "outside", dir / "a" / "link");
    // With 0 a non-empty tree is refused; with 1 it is removed recursively, and the call on a
    // plain file reports 0.
    EXPECT_EQ(hvDirRemove((dir / "a").c_str(), 0), 0);
    EXPECT_EQ(hvDirRemove((dir / "a").c_str(), 1), 1);
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_EQ(read_text_file(dir / "outside" / "keep"), "k");
    EXPECT_EQ(hvDirRemove((dir / "outside" / "keep").c_str(), 1), 0);
}

// Paths longer than the 511 characters a directory path may have are refused
// whole; a path cut short would name another directory.
TEST_F(FileUtil, DirectoryPathsThatDoNotFit)
{
    // Three 200-character components push the path well past 511 characters, so hvDirCreate must
    // refuse it before making any parent.
    const std::string a(200, 'a'), b(200, 'b'), c(200, 'c');
    fs::path deep = dir / a / b / c / "d";
    int saved = dodebugprt;
    dodebugprt = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(hvDirCreate(deep.c_str()), 0);
    std::string lines = testing::internal::GetCapturedStderr();
    dodebugprt = saved;
    EXPECT_NE(lines.find("hvDirCreate: path too long"), std::string::npos) << lines;
    EXPECT_FALSE(fs::exists(dir / a)) << "no parent of a shortened path is made";

    // A source whose first 511 characters name another directory, which
    // holds a file of the same name.
    fs::path source = dir / a / b / c;
    // The first 511 characters end inside the c component, naming a sibling whose name is a prefix
    // of c. With dir of length L, the b component ends at L + 402, so this needs L below 109.
    const std::string cut = source.string().substr(0, 511);
    ASSERT_GT(cut.size(), (dir / a / b).string().size()) << "the cut falls inside the last component";
    fs::create_directories(source);
    fs::create_directories(cut);
    write_text_file(source / "f", "right");
    // Both directories hold "f"; a copy that read the truncated path would bring "wrong".
    write_text_file(fs::path(cut) / "f", "wrong");
    fs::path copy = dir / "copy";
    EXPECT_EQ(hvDirCopy(source.c_str(), copy.c_str(), 1), 0);
    EXPECT_TRUE(fs::is_empty(copy)) << "nothing is copied from the other directory";
}

TEST_F(FileUtil, DirectoryCopyIntoItselfIsRefused)
{
    fs::path src = dir / "a";
    fs::create_directories(src / "inner");
    write_text_file(src / "f", "data");
    struct Case {
        fs::path target;
        const char *what;
    };
    // Copying a into dir would create dir/a, which is the source itself, so all three targets lie
    // inside it.
    for (const Case &c : {Case{src / "inner", "into a subdirectory"}, Case{src, "into itself"},
                          Case{dir, "onto itself, as the target's own entry"}}) {
        EXPECT_EQ(hvDirCopy(src.c_str(), c.target.c_str(), 1), 0) << c.what;
        EXPECT_FALSE(fs::exists(src / "inner" / "a")) << c.what;
        EXPECT_FALSE(fs::exists(src / "a")) << c.what;
        EXPECT_EQ(read_text_file(src / "f"), "data") << c.what;
    }
    fs::create_directory_symlink(src / "inner", dir / "link");
    EXPECT_EQ(hvDirCopy(src.c_str(), (dir / "link").c_str(), 1), 0)
        << "a link into the source is seen through";

    // A sibling whose name begins with the source's is outside it.
    EXPECT_EQ(hvDirCopy(src.c_str(), (dir / "ab").c_str(), 1), 1);
    EXPECT_EQ(read_text_file(dir / "ab" / "a" / "f"), "data");
}

} // namespace
