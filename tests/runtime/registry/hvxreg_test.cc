/*
 * Exercises the file-backed registry: keys and values reached through handles, the current user's
 * root, per-thread trees that stay in step through the file, deferred writing, and two processes
 * writing one file. Each test points HVREGDIR at its own temporary directory, makes the machine
 * file and the users file there, and clears the root entries before and after. The expected codes
 * show its rules: names compare without regard to case, either slash separates path parts, and a
 * name returned into a buffer needs room for two bytes more than its length.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "runtime/os/os_hvdir.h"
#include "runtime/registry/hvxreg.h"
#include "support/temp_dir.h"
#include "support/text_file.h"

namespace {

// Reads a value as text, giving <code> when the query fails and <type N> for a value that is not
// text, so one comparison checks both outcome and content.
std::string text_of(registry_entry *key, const char *name)
{
    char buf[256];
    // length carries the room in buf, 256 bytes, into the query.
    int type = 0, length = sizeof buf;
    int rc = HvxRegQueryValueEx(key, name, nullptr, &type, buf, &length);
    if (rc != 0)
        return "<" + std::to_string(rc) + ">";
    return type == HVXREG_SZ ? std::string(buf) : "<type " + std::to_string(type) + ">";
}

int set_text(registry_entry *key, const char *name, const char *text)
{
    return HvxRegSetValueEx(key, name, 0, HVXREG_SZ, text, 0);
}

class Registry : public ::testing::Test {
protected:
    void SetUp() override
    {
        HvxResetGlobalEntries();
        setenv("HVREGDIR", dir_.path().c_str(), 1);
        set_hv_temp_dir(dir_.path().c_str());
        ASSERT_EQ(HvxRegCreateFile(), 0);
        // The users file is made here; the classes root has no file and stays null.
        ASSERT_EQ(registry_file_create_registry(dir_.file("HKU_registry.data").c_str()), 0);
    }
    void TearDown() override
    {
        HvxResetGlobalEntries();
        unsetenv("HVREGDIR");
    }
    std::string machine_file() const { return dir_.file("HKLM_registry.data"); }

    TempDir dir_;
};

TEST_F(Registry, KeysAndValuesThroughHandles)
{
    registry_entry *hklm = HvxRegGlobalEntry_HKEY_LOCAL_MACHINE();
    ASSERT_NE(hklm, nullptr);
    registry_entry *made = nullptr, *opened = nullptr;
    // Made with forward slashes in mixed case and opened with backslashes in lower case, both
    // handles reach the same key.
    ASSERT_EQ(HvxRegCreateKey(hklm, "SOFTWARE/Halvorn/QM1", &made), 0);
    ASSERT_EQ(HvxRegOpenKey(hklm, "software\\halvorn\\qm1", &opened), 0);

    const int32_t number = -5;
    const unsigned char bytes[] = {0x0A, 0xFF};
    EXPECT_EQ(set_text(made, "CurrentVersion", "V10"), 0);
    EXPECT_EQ(HvxRegSetValueEx(made, "Number", 0, HVXREG_DWORD, &number, 4), 0);
    EXPECT_EQ(HvxRegSetValueEx(made, "Bytes", 0, HVXREG_BINARY, bytes, 2), 0);
    // An empty name sets the default value, which reads back under a null name or the name
    // default.
    EXPECT_EQ(set_text(made, "", "the default"), 0);
    // A 65-character value name is refused with -1.
    EXPECT_EQ(set_text(made, std::string(65, 'n').c_str(), "x"), -1);

    EXPECT_EQ(text_of(opened, "currentversion"), "V10");
    EXPECT_EQ(text_of(opened, nullptr), "the default");
    EXPECT_EQ(text_of(opened, "default"), "the default");
    int32_t read_number = 0;
    int type = 0, length = 4;
    EXPECT_EQ(HvxRegQueryValueEx(opened, "NUMBER", nullptr, &type, &read_number, &length), 0);
    EXPECT_EQ(read_number, -5);
    EXPECT_EQ(type, HVXREG_DWORD);
    // A missing value gives -10.
    EXPECT_EQ(text_of(opened, "missing"), "<-10>");
    // Every change is in the file at once.
    EXPECT_NE(read_text_file(machine_file()).find(":Bytes (\"[3]0AFF\")"), std::string::npos);
    EXPECT_EQ(HvxRegCloseKey(made), 0);

    char name[16];
    int name_size = sizeof name;
    length = 4;
    // Index 1 is the second of the values set, Number; name_size comes back as 7, its six
    // characters and the zero.
    ASSERT_EQ(HvxRegEnumValue(opened, 1, name, &name_size, nullptr, &type, &read_number, &length), 0);
    EXPECT_STREQ(name, "Number");
    EXPECT_EQ(name_size, 7);
    name_size = 7; // the name must be shorter than the size less one
    EXPECT_EQ(HvxRegEnumValue(opened, 1, name, &name_size, nullptr, &type, &read_number, &length), -17);
    name_size = sizeof name;
    // Index 4 is past the four values CurrentVersion, Number, Bytes and the default, so -1.
    EXPECT_EQ(HvxRegEnumValue(opened, 4, name, &name_size, nullptr, &type, &read_number, &length), -1);

    ASSERT_EQ(HvxRegEnumKey(hklm, 0, name, sizeof name), 0);
    EXPECT_STREQ(name, "SOFTWARE");
    // SOFTWARE has eight characters, so a size of 9 fails with -17 under the same rule as values;
    // index 1 gives -1 as SOFTWARE is the only subkey.
    EXPECT_EQ(HvxRegEnumKey(hklm, 0, name, 9), -17);
    EXPECT_EQ(HvxRegEnumKey(hklm, 1, name, sizeof name), -1);
    // Opening a missing key gives -11 and sets the handle to null.
    EXPECT_EQ(HvxRegOpenKey(hklm, "SOFTWARE/other", &made), -11);
    EXPECT_EQ(made, nullptr);

    // Deleting through the root by path leaves the opened handle seeing the value gone, -10.
    EXPECT_EQ(HvxRegDeleteValFromKey(hklm, "software/halvorn/qm1", "number"), 0);
    EXPECT_EQ(HvxRegDeleteValue(opened, "number"), -10);
    // Deleting Halvorn removes QM1 with it; a second delete finds nothing, -11, and the still open
    // handle to QM1 now fails with -13.
    EXPECT_EQ(HvxRegDeleteKey(hklm, "Software/Halvorn"), 0);
    EXPECT_EQ(HvxRegDeleteKey(hklm, "Software/Halvorn"), -11);
    EXPECT_EQ(text_of(opened, "CurrentVersion"), "<-13>");
    EXPECT_EQ(HvxRegCloseKey(opened), 0);
    // Root handles stay with their thread.
    EXPECT_EQ(HvxRegCloseKey(hklm), 0);
    // Closing the root returned 0, yet the entry stays usable and is handed out again.
    EXPECT_EQ(HvxRegGlobalEntry_HKEY_LOCAL_MACHINE(), hklm);
    EXPECT_EQ(HvxRegEnumKey(hklm, 0, name, sizeof name), 0);

    // A null handle gives -16.
    EXPECT_EQ(HvxRegQueryValueEx(nullptr, "x", nullptr, &type, name, &length), -16);
    EXPECT_EQ(HvxRegGlobalEntry_HKEY_CLASSES_ROOT(), nullptr); // no file
}

TEST_F(Registry, CurrentUserIsAKeyUnderTheUsersRoot)
{
    // The handle is made once and the same one is returned again.
    registry_entry *user = HvxRegGlobalEntry_HKEY_CURRENT_USER();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(HvxRegGlobalEntry_HKEY_CURRENT_USER(), user);
    EXPECT_EQ(set_text(user, "Lang", "en"), 0);
    registry_entry *found = nullptr;
    // The current user's key is USER__ with the effective user id and two underscores, under the
    // users root, and holds the value set through the current user's handle.
    std::string name = "USER__" + std::to_string(geteuid()) + "__";
    ASSERT_EQ(HvxRegOpenKey(HvxRegGlobalEntry_HKEY_USERS(), name.c_str(), &found), 0);
    EXPECT_EQ(text_of(found, "lang"), "en");
    HvxRegCloseKey(found);
}

TEST_F(Registry, ThreadsKeepTheirOwnTreesInStepThroughTheFile)
{
    // The main thread's root writes from_main to the file before the other thread starts.
    registry_entry *mine = HvxRegGlobalEntry_HKEY_LOCAL_MACHINE();
    ASSERT_EQ(set_text(mine, "from_main", "1"), 0);
    std::string seen;
    std::thread other([&] {
        registry_entry *theirs = HvxRegGlobalEntry_HKEY_LOCAL_MACHINE();
        // A shared handle would make seen read same handle; instead the thread's own tree, loaded
        // from the file, holds main's value.
        seen = theirs == mine ? "same handle" : text_of(theirs, "from_main");
        set_text(theirs, "from_thread", "2");
        // Dropping the thread's root entries before it ends leaves main's handle working, as the
        // check after the join shows.
        HvxResetGlobalEntries();
    });
    other.join();
    EXPECT_EQ(seen, "1");
    // main's tree picks up the thread's write from the file.
    EXPECT_EQ(text_of(mine, "from_thread"), "2");
}

TEST_F(Registry, FlushOnDemandWritesOnlyWhenLeft)
{
    registry_entry *hklm = HvxRegGlobalEntry_HKEY_LOCAL_MACHINE();
    // Turning flushing on twice gives -1 the second time; while it is on, sets stay out of the
    // file.
    ASSERT_EQ(HvxRegHKLMSetFlushOnDemand_On(), 0);
    EXPECT_EQ(HvxRegHKLMSetFlushOnDemand_On(), -1);
    EXPECT_EQ(set_text(hklm, "a", "1"), 0);
    EXPECT_EQ(set_text(hklm, "b", "2"), 0);
    EXPECT_EQ(read_text_file(machine_file()).find(":a"), std::string::npos);
    // Turning it off writes both values at once: each write adds one to the version, so version=2
    // on a fresh file shows a single write.
    EXPECT_EQ(HvxRegHKLMSetFlushOnDemand_Off(), 0);
    std::string text = read_text_file(machine_file());
    EXPECT_NE(text.find(":b (2)"), std::string::npos);
    EXPECT_NE(text.find("version=2\n"), std::string::npos); // one write for both
    EXPECT_EQ(HvxRegHKLMSetFlushOnDemand_Off(), -1);
}

// Each process sets its own values, every call reading the file again and
// writing it back; without one lock across both, a write made from a stale
// tree would drop the other's values.
TEST_F(Registry, TwoProcessesShareTheFileUnderTheLock)
{
    // Each child sets 40 values of its own, named p0_ or p1_ with a number.
    const int kValues = 40;
    // Output still buffered in stdio is written now, so the children do not write it a second
    // time.
    fflush(nullptr);
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            // The child drops the root entries it inherited from the parent and loads its own.
            HvxResetGlobalEntries();
            registry_entry *hklm = HvxRegGlobalEntry_HKEY_LOCAL_MACHINE();
            int failed = hklm == nullptr;
            for (int i = 0; i < kValues && !failed; ++i) {
                std::string name = "p" + std::to_string(c) + "_" + std::to_string(i);
                failed = set_text(hklm, name.c_str(), "x") != 0;
            }
            // _exit skips atexit handlers and stdio flushing, so the child leaves the parent's
            // test state alone; its status is 1 if a set failed.
            _exit(failed);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    registry_entry *hklm = HvxRegGlobalEntry_HKEY_LOCAL_MACHINE();
    int missing = 0;
    // All 80 values must be there, and the version must read 81, the 2 * 40 writes plus one.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kValues; ++i)
            missing += text_of(hklm, ("p" + std::to_string(c) + "_" + std::to_string(i)).c_str()) != "x";
    EXPECT_EQ(missing, 0);
    EXPECT_NE(read_text_file(machine_file()).find("version=" + std::to_string(2 * kValues + 1) + "\n"),
              std::string::npos);
}

} // namespace
