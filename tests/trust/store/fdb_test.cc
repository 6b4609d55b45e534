// The flat record store: whole records replaced in one step, the reads that
// refuse what is not a record file of the store, and the iteration.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>

#include "base/util/secret_bytes.h"
#include "support/temp_dir.h"
#include "trust/store/fdb.h"
#include "trust/store/store_test_support.h"

namespace {

// The record of key as text, or "<none>" when it cannot be read; the read
// into a caller's holder must find the same.
std::string record(fdb_handle *db, const char *key)
{
    hvSecret held(3);
    const int held_len = fdb__read_secret(db, key, held);
    const std::string in_holder = held_len < 0 ? (held.empty() ? "<none>" : "<none, holder left set>")
                                               : std::string(held.chars(), held.size());
    unsigned char *buf = reinterpret_cast<unsigned char *>(1);
    int len = fdb_read(db, key, &buf);
    std::string text = len < 0 ? (buf == nullptr ? "<none>" : "<none, buffer left set>")
                               : std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(len));
    if (len >= 0)
        free(buf);
    EXPECT_EQ(in_holder, text) << key;
    EXPECT_EQ(held_len, len) << key;
    return text;
}

std::set<std::string> keys(fdb_handle *db)
{
    std::set<std::string> found;
    fdb_iter_handle *iter = fdb_iter(db);
    while (const char *key = fdb_iter_next(iter))
        found.insert(key);
    // The end stays the end.
    EXPECT_EQ(fdb_iter_next(iter), nullptr);
    fdb_iter_destroy(iter);
    return found;
}

class Fdb : public testing::Test {
protected:
    void SetUp() override
    {
        db = fdb_open(dir.file("store").c_str(), "1");
        ASSERT_NE(db, nullptr);
    }
    void TearDown() override
    {
        fdb_close(db);
        fdb_set_max_record(16 * 1024 * 1024);
    }
    std::string path() const { return dir.file("store_1"); }

    TempDir dir;
    fdb_handle *db = nullptr;
};

TEST_F(Fdb, RecordsAreReplacedWholeAndOutliveTheHandle)
{
    ASSERT_EQ(fdb_store(db, "k", "first", 5), 0);
    ASSERT_EQ(fdb_store(db, "k", "second record", 13), 0);
    ASSERT_EQ(fdb_store(db, "other", "x", 1), 0);
    EXPECT_EQ(record(db, "k"), "second record");
    // One file per key and no temporary file left behind.
    EXPECT_EQ(files(path()), (std::set<std::string>{"rec_k", "rec_other"}));

    fdb_handle *again = fdb_open(dir.file("store").c_str(), "1");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(record(again, "k"), "second record");
    EXPECT_EQ(fdb_remove(again, "k"), 0);
    EXPECT_EQ(record(db, "k"), "<none>");
    EXPECT_EQ(fdb_remove(again, "k"), -1);
    fdb_close(again);
}

TEST_F(Fdb, DirectoryModeIsASettingThatDefaultsToOwnerOnly)
{
    mode_t old_mask = umask(022);
    struct stat st;
    ASSERT_EQ(stat(path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    fdb_set_dir_mode(0750);
    fdb_handle *shared = fdb_open(dir.file("shared").c_str(), "1");
    fdb_set_dir_mode(0700);
    umask(old_mask);
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(stat(dir.file("shared_1").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    fdb_close(shared);

    // A file where the directory should be is no store.
    dir.write("plain_1", "x");
    EXPECT_EQ(fdb_open(dir.file("plain").c_str(), "1"), nullptr);
    EXPECT_EQ(fdb_open(dir.file("missing/deeper").c_str(), "1"), nullptr);
    EXPECT_EQ(fdb_open(nullptr, "1"), nullptr);
}

TEST_F(Fdb, RefusedStoresLeaveTheOldRecordAndNoTemporaryFile)
{
    ASSERT_EQ(fdb_store(db, "k", "old", 3), 0);
    fdb_set_max_record(8);
    struct Case {
        const char *name;
        const char *key;
        const char *buf;
        int len;
    } cases[] = {
        {"empty record", "k", "new", 0},
        {"negative length", "k", "new", -1},
        {"no buffer", "k", nullptr, 3},
        {"over the record limit", "k", "123456789", 9},
        {"key reaching out of the directory", "sub/../../escaped", "new", 3},
        {"key naming a sub-directory", "sub/k", "new", 3},
        {"no key", nullptr, "new", 3},
    };
    ASSERT_EQ(mkdir((path() + "/rec_sub").c_str(), 0700), 0);
    for (const Case &c : cases) {
        EXPECT_EQ(fdb_store(db, c.key, c.buf, c.len), -1) << c.name;
        EXPECT_EQ(record(db, "k"), "old") << c.name;
    }
    EXPECT_EQ(fdb_store(db, "12345678", "12345678", 8), 0) << "a record at the limit";
    EXPECT_EQ(access(dir.file("escaped").c_str(), F_OK), -1);

    // A rename that fails (the record's name is taken by a directory with
    // something in it) removes its temporary file.
    ASSERT_EQ(mkdir((path() + "/rec_busy").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((path() + "/rec_busy/x").c_str(), 0700), 0);
    EXPECT_EQ(fdb_store(db, "busy", "new", 3), -1);
    EXPECT_EQ(files(path()), (std::set<std::string>{"rec_k", "rec_sub", "rec_busy", "rec_12345678"}));
    // Without the slash check, these would read and remove a file beside
    // the store through the record directory "rec_sub".
    const std::string outside = dir.write("outside", "secret");
    EXPECT_EQ(record(db, "sub/../../outside"), "<none>");
    EXPECT_EQ(fdb_remove(db, "sub/../../outside"), -1);
    EXPECT_EQ(access(outside.c_str(), F_OK), 0);
}

TEST_F(Fdb, ReadsOnlyRegularFilesWithinTheLimit)
{
    const std::string outside = dir.write("outside", "secret");
    ASSERT_EQ(fdb_store(db, "big", "0123456789", 10), 0);
    struct Case {
        const char *name;
        std::function<void()> plant;
        const char *key;
    } cases[] = {
        {"symbolic link", [&] { ASSERT_EQ(symlink(outside.c_str(), (path() + "/rec_link").c_str()), 0); },
         "link"},
        // Opened without O_NONBLOCK, a FIFO would hang the read for ever.
        {"FIFO", [&] { ASSERT_EQ(mkfifo((path() + "/rec_fifo").c_str(), 0600), 0); }, "fifo"},
        {"directory", [&] { ASSERT_EQ(mkdir((path() + "/rec_dir").c_str(), 0700), 0); }, "dir"},
        {"over the record limit", [&] { fdb_set_max_record(9); }, "big"},
        {"no such record", [] {}, "missing"},
    };
    for (const Case &c : cases) {
        c.plant();
        EXPECT_EQ(record(db, c.key), "<none>") << c.name;
    }
    fdb_set_max_record(10);
    EXPECT_EQ(record(db, "big"), "0123456789");
    EXPECT_EQ(fdb_read(db, "big", nullptr), -1);
    EXPECT_EQ(fdb_read(nullptr, "big", nullptr), -1);
    EXPECT_EQ(fdb_set_max_record(0), -1);
    EXPECT_EQ(fdb_get_max_record(), 10);
}

TEST_F(Fdb, IterationYieldsRecordKeysOnlyAndDestroyEmptiesTheStore)
{
    ASSERT_EQ(fdb_store(db, "one", "1", 1), 0);
    ASSERT_EQ(fdb_store(db, "two", "2", 1), 0);
    dir.write("store_1/tmpAbC123", "left by a crash");
    dir.write("store_1/notes", "not a record");
    EXPECT_EQ(keys(db), (std::set<std::string>{"one", "two"}));

    // Files that are no records keep the directory.
    EXPECT_EQ(fdb_destroy(db), -1);
    EXPECT_EQ(keys(db), std::set<std::string>{});
    ASSERT_EQ(unlink((path() + "/tmpAbC123").c_str()), 0);
    ASSERT_EQ(unlink((path() + "/notes").c_str()), 0);
    ASSERT_EQ(fdb_store(db, "three", "3", 1), 0);
    EXPECT_EQ(fdb_destroy(db), 0);
    EXPECT_EQ(access(path().c_str(), F_OK), -1);
    EXPECT_EQ(record(db, "three"), "<none>");
    EXPECT_EQ(fdb_iter(db), nullptr);
    EXPECT_EQ(fdb_iter_next(nullptr), nullptr);
}

} // namespace
