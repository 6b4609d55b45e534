/*
 * Tests the registry file on disk. registry_file_create_registry writes version 1 with an empty
 * root set, and registry_entry_get_base loads the file into a handle. Changes mark
 * root->root->changed, and registry_flush writes the next version while keeping the previous file
 * as ".old". registry_reload reads the file again only when its version has moved; a corrupt file
 * is copied aside under a ".corrupt." name while the loaded tree stays. Other tests cover header
 * parsing, names that are not regular files or are too large, an unwritable directory, and where
 * HvxRegCreateFile places the machine file.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/registry/registry.h"
#include "base/util/planted_files.h"
#include "support/captured_lines.h"
#include "support/temp_dir.h"
#include "support/text_file.h"
#include "support/user_access.h"

namespace {

// kHeader1 is header(1) spelled out, the header a newly created file gets.
const char kHeader1[] = "This line starts the header\nversion=1\n! This line ends the header\n";
const char kEmptyRoot[] = "(\"Halvorn Repository Set\")\n";

std::string header(int version)
{
    return "This line starts the header\nversion=" + std::to_string(version) +
           "\n! This line ends the header\n";
}

// Gives the permission bits only (mask 07777), or -1 when stat fails.
int file_mode(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

int count_with_prefix(const std::string &dir, const std::string &prefix)
{
    int n = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().rfind(prefix, 0) == 0)
            ++n;
    return n;
}

std::string text_of(registry_entry *entry, const char *name)
{
    char buf[256];
    int type = 0, length = sizeof buf;
    int rc = registry_get_value(entry, name, &type, buf, &length);
    // A failed read comes back as its code in angle brackets, for example "<-1>", so error codes
    // compare as text.
    return rc == 0 ? std::string(buf) : "<" + std::to_string(rc) + ">";
}

int set_text(registry_entry *entry, const char *name, const char *text)
{
    // The length 0 is fine here because a text's length is ignored, as the value text tests show.
    return registry_add_value(entry, name, HVXREG_SZ, text, 0);
}

class RegistryFile : public ::testing::Test {
protected:
    // Each test starts from a freshly created version-1 file in its own TempDir.
    void SetUp() override
    {
        path_ = dir_.file("HKLM_registry.data");
        ASSERT_EQ(registry_file_create_registry(path_.c_str()), 0);
    }
    TempDir dir_;
    std::string path_;
};

TEST(RegistryHeader, VersionComesFromTheLastVersionLineBeforeTheEnd)
{
    // The last version line before a line that starts with "!" wins, and the end line itself may
    // be missing. The number is read from the start of the value, so a sign is allowed and
    // trailing words are ignored. An empty, non-numeric or overflowing value gives -1, as do a
    // version placed after the end line, a capitalised key and empty input.
    struct Case {
        const char *text;
        int rc;
        int version;
    } cases[] = {
        {"This line starts the header\nversion=7\n! This line ends the header\n(x)", 0, 7},
        {"version=1\nversion=3\n!\n", 0, 3},
        {"version=-2\n", 0, -2},
        {"version=4 trailing\n!\n", 0, 4},
        {"version=\n!\n", -1, -1},
        {"version=x\n!\n", -1, -1},
        {"!\nversion=5\n", -1, -1},
        {"Version=5\n!\n", -1, -1},
        {"version=99999999999\n!\n", -1, -1},
        {"", -1, -1},
    };
    for (const Case &c : cases) {
        // fmemopen serves each case text as a stream without touching the disk.
        FILE *fp = fmemopen(const_cast<char *>(c.text), strlen(c.text), "r");
        ASSERT_NE(fp, nullptr);
        int version = -1;
        EXPECT_EQ(registry_read_header(fp, &version), c.rc) << c.text;
        if (c.rc == 0) {
            EXPECT_EQ(version, c.version) << c.text;
        }
        fclose(fp);
    }
}

TEST_F(RegistryFile, NewFileIsPrivateAndFlushKeepsThePreviousOne)
{
    EXPECT_EQ(read_text_file(path_), std::string(kHeader1) + kEmptyRoot);
    // A new file is readable and writable by its owner only.
    EXPECT_EQ(file_mode(path_), 0600);

    registry_entry *root = nullptr;
    ASSERT_EQ(registry_entry_get_base(path_.c_str(), &root), 0);
    ASSERT_EQ(registry_add_key(root, "SOFTWARE\\Halvorn"), 0);
    ASSERT_EQ(registry_entry_cd(root, "software/halvorn"), 0);
    ASSERT_EQ(set_text(root, "FWDIR", "/opt/fw"), 0);
    // A change sets changed; a successful flush clears it and moves the version from 1 to 2.
    EXPECT_EQ(root->root->changed, 1);
    ASSERT_EQ(registry_flush(root), 0);
    EXPECT_EQ(root->root->changed, 0);
    EXPECT_EQ(root->root->version, 2);
    EXPECT_EQ(read_text_file(path_), header(2) + "(\"Halvorn Repository Set\"\n"
                                                 "\t: (SOFTWARE\n"
                                                 "\t\t: (Halvorn\n"
                                                 "\t\t\t:FWDIR (\"/opt/fw\")\n"
                                                 "\t\t)\n"
                                                 "\t)\n"
                                                 ")\n");
    // The file as it was before the flush survives as ".old", and no temporary file is left in the
    // directory.
    EXPECT_EQ(read_text_file(path_ + ".old"), std::string(kHeader1) + kEmptyRoot);
    EXPECT_EQ(count_with_prefix(dir_.path(), "HKLM_registry.data.tmp"), 0);
    // Nothing changed: nothing written.
    ASSERT_EQ(registry_flush(root), 0);
    // A flush with nothing changed does not rotate the files, so ".old" still holds the version-1
    // file.
    EXPECT_EQ(read_text_file(path_ + ".old"), std::string(kHeader1) + kEmptyRoot);
    registry_entry_destroy(root, 1);
}

TEST_F(RegistryFile, FlushKeepsTheFilePermissions)
{
    ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
    registry_entry *root = nullptr;
    ASSERT_EQ(registry_entry_get_base(path_.c_str(), &root), 0);
    ASSERT_EQ(set_text(root, "a", "1"), 0);
    ASSERT_EQ(registry_flush(root), 0);
    // The rewritten file keeps the mode 0640 instead of the 0600 a new file gets.
    EXPECT_EQ(file_mode(path_), 0640);
    registry_entry_destroy(root, 1);
}

TEST_F(RegistryFile, FlushDoesNotFollowAPlantedTemporaryName)
{
    std::string victim = dir_.write("victim", "keep me");
    // A symlink planted at the ".tmp" name points at a file to protect. The flush must succeed
    // without writing through it.
    ASSERT_EQ(symlink(victim.c_str(), (path_ + ".tmp").c_str()), 0);
    registry_entry *root = nullptr;
    ASSERT_EQ(registry_entry_get_base(path_.c_str(), &root), 0);
    ASSERT_EQ(set_text(root, "a", "1"), 0);
    ASSERT_EQ(registry_flush(root), 0);
    EXPECT_EQ(read_text_file(victim), "keep me");
    EXPECT_NE(read_text_file(path_).find(":a (1)"), std::string::npos);
    registry_entry_destroy(root, 1);
}

TEST_F(RegistryFile, WriteTakesTheFileVersionPlusOne)
{
    registry_entry *root = nullptr;
    ASSERT_EQ(registry_entry_get_base(path_.c_str(), &root), 0);
    // Another writer moved the file on without this record reloading it.
    dir_.write("HKLM_registry.data", header(5) + kEmptyRoot);
    ASSERT_EQ(set_text(root, "a", "1"), 0);
    ASSERT_EQ(registry_flush(root), 0);
    EXPECT_EQ(read_text_file(path_).substr(0, header(6).size()), header(6));
    EXPECT_EQ(root->root->version, 6);
    registry_entry_destroy(root, 1);
}

TEST_F(RegistryFile, ReloadsOnlyWhenTheVersionMoved)
{
    registry_entry *root = nullptr;
    ASSERT_EQ(registry_entry_get_base(path_.c_str(), &root), 0);
    ASSERT_EQ(set_text(root, "a", "mine"), 0);
    ASSERT_EQ(registry_flush(root), 0);
    // The generation changes only when a reload replaces the tree.
    int generation = root->root->generation;

    // The file has the same version 2 as the handle, so the reload returns 0 but keeps "mine" and
    // the generation.
    dir_.write("HKLM_registry.data", header(2) + "(\"Halvorn Repository Set\"\n\t:a (same-version)\n)\n");
    ASSERT_EQ(registry_reload(root), 0);
    EXPECT_EQ(text_of(root, "a"), "mine");
    EXPECT_EQ(root->root->generation, generation);

    // Version 3 is newer, so the tree is replaced and the generation moves.
    dir_.write("HKLM_registry.data", header(3) + "(\"Halvorn Repository Set\"\n\t:a (theirs)\n)\n");
    ASSERT_EQ(registry_reload(root), 0);
    EXPECT_EQ(text_of(root, "a"), "theirs");
    EXPECT_NE(root->root->generation, generation);
    registry_entry_destroy(root, 1);
}

TEST_F(RegistryFile, HandleOfARemovedKeyReportsItVanished)
{
    registry_entry *root = nullptr, *key = nullptr;
    ASSERT_EQ(registry_entry_get_base(path_.c_str(), &root), 0);
    ASSERT_EQ(registry_add_key(root, "a/b"), 0);
    ASSERT_EQ(registry_entry_dup(root, &key), 0);
    ASSERT_EQ(registry_entry_cd(key, "a\\b"), 0);
    // key_path keeps "/" before the components and joins them with backslashes, whichever
    // separator cd was given.
    EXPECT_STREQ(key->key_path, "/\\a\\b");
    ASSERT_EQ(registry_flush(root), 0);
    dir_.write("HKLM_registry.data", header(9) + "(\"Halvorn Repository Set\"\n\t: (a)\n)\n");
    // The file now holds a but not a\b, so reloading through key gives -13. The tree loaded
    // through key is the one root sees, since root can no longer find a/b.
    EXPECT_EQ(registry_reload(key), -13);
    EXPECT_EQ(registry_entry_cd(root, "a/b"), -11);
    registry_entry_destroy(key, 1);
    registry_entry_destroy(root, 1);
}

TEST_F(RegistryFile, CorruptFileIsKeptOnceAndTheTreeStays)
{
    registry_entry *root = nullptr;
    ASSERT_EQ(registry_entry_get_base(path_.c_str(), &root), 0);
    ASSERT_EQ(set_text(root, "a", "good"), 0);
    ASSERT_EQ(registry_flush(root), 0);

    const std::string bad_body = header(7) + "(\"Halvorn Repository Set\"\n\t:a (";
    dir_.write("HKLM_registry.data", bad_body);
    // Three failed reloads of one file leave a single ".corrupt." copy, the file itself untouched
    // and the loaded value in place.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(registry_reload(root), -1);
    EXPECT_EQ(text_of(root, "a"), "good");
    EXPECT_EQ(count_with_prefix(dir_.path(), "HKLM_registry.data.corrupt."), 1);
    EXPECT_EQ(read_text_file(path_), bad_body);

    // Another corrupt state is kept as well; a missing header is corrupt too.
    dir_.write("HKLM_registry.data", "no header at all\n");
    // The first timespec leaves the access time alone (UTIME_OMIT); the second sets the
    // modification time to 1000000 seconds after the epoch.
    struct timespec earlier[2] = {{0, UTIME_OMIT}, {1000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path_.c_str(), earlier, 0), 0);
    registry_entry *other = nullptr;
    // Two failed loads of this second state add one copy, not two, and leave other null.
    EXPECT_EQ(registry_entry_get_base(path_.c_str(), &other), -1);
    EXPECT_EQ(registry_entry_get_base(path_.c_str(), &other), -1);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(count_with_prefix(dir_.path(), "HKLM_registry.data.corrupt."), 2);

    // A set of another name is not a registry tree.
    dir_.write("HKLM_registry.data", header(8) + "(other)\n");
    // A root set not named "Halvorn Repository Set" makes the reload fail with -1.
    EXPECT_EQ(registry_reload(root), -1);
    registry_entry_destroy(root, 0);
    // A missing file gives -14.
    EXPECT_EQ(registry_entry_get_base((path_ + ".missing").c_str(), &other), -14);
}

// The directory turns read-only under a user that cannot write it, so the
// new file cannot be made.
// A FIFO, a directory or an oversized file under the registry file's name
// is refused at once by a load and by a flush, the line naming the file and
// why; the flush keeps the changes.
TEST_F(RegistryFile, WhatIsNotARegularFileWithinTheCapIsRefusedAtOnce)
{
    // In each case the file is replaced only after the handle has a pending change, so the flush
    // meets the planted name with changes to keep.
    for (const PlantedCase &c : planted_cases()) {
        registry_entry *root = nullptr;
        ASSERT_EQ(registry_entry_get_base(path_.c_str(), &root), 0) << c.name;
        ASSERT_EQ(set_text(root, "a", "kept"), 0) << c.name;
        ASSERT_EQ(unlink(path_.c_str()), 0);
        // 16 << 20 is 16777216 bytes, the size passed to plant for the oversized case.
        ASSERT_TRUE(plant(c.kind, path_, size_t(16) << 20)) << c.name;
        CapturedLines lines;
        int rc = 0;
        // The one-second bound checks that the refusal comes before any wait, such as one a FIFO
        // without a writer could cause.
        EXPECT_LT(seconds_taken([&] { rc = registry_flush(root); }), 1.0) << c.name;
        EXPECT_EQ(rc, -14) << c.name;
        // changed stays 1 because the failed flush keeps the pending change.
        EXPECT_EQ(root->root->changed, 1) << c.name;
        EXPECT_TRUE(
            lines.has("registry_root_flush: Failed to open registry file [" + path_ + "]: " + c.reason))
            << c.name;
        registry_entry_destroy(root, 1);

        registry_entry *again = nullptr;
        EXPECT_LT(seconds_taken([&] { rc = registry_entry_get_base(path_.c_str(), &again); }), 1.0) << c.name;
        EXPECT_EQ(rc, -14) << c.name;
        // The load fails with -14 as well and reports through registry_root_reload.
        EXPECT_TRUE(lines.has("registry_root_reload: Couldn't open registry file " + path_ + ": " + c.reason))
            << c.name;
        // remove_all clears a planted directory as well as a file, so a fresh registry file can be
        // made for the next case.
        std::filesystem::remove_all(path_);
        ASSERT_EQ(registry_file_create_registry(path_.c_str()), 0);
    }
}

TEST_F(RegistryFile, FailedFlushKeepsTheChangesAndTheLoadedVersion)
{
    const uid_t nobody = 65534;
    // Run as root, the child works as nobody in the test's directory, which
    // it reaches only through directories that let it search.
    if (geteuid() == 0) {
        // Under root, the child must be able to reach the test directory as that user; the helper
        // must report an empty string for that.
        ASSERT_EQ(UserCannotReach(nobody, std::filesystem::path(dir_.path()).parent_path()), "");
    }
    // Flushing stdio before fork keeps buffered output from being written by both processes.
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // As root, the child hands the directory and the file to the user and drops the group
        // before the user id, since after setuid it could no longer change its group.
        if (geteuid() == 0 &&
            (chown(dir_.path().c_str(), nobody, nobody) != 0 || chown(path_.c_str(), nobody, nobody) != 0 ||
             setgid(nobody) != 0 || setuid(nobody) != 0))
            _exit(2);
        // Without root, this chmod alone takes away the right to create files in the directory.
        if (chmod(dir_.path().c_str(), 0555) != 0)
            _exit(3);
        registry_entry *root = nullptr;
        // The exit code names the failing step: 2 dropping privileges, 3 chmod, 4 load or change,
        // 5 the flush result, 6 the kept state, 7 the reload.
        int code = 0;
        if (registry_entry_get_base(path_.c_str(), &root) != 0 || set_text(root, "a", "kept") != 0)
            code = 4;
        else if (registry_flush(root) != -14)
            code = 5;
        else if (root->root->changed != 1 || root->root->version != 1)
            code = 6;
        else if (registry_reload(root) != 0 || text_of(root, "a") != "kept")
            code = 7;
        // Write permission is restored so the TempDir can be removed.
        chmod(dir_.path().c_str(), 0755);
        // _exit ends the child without running the test framework's exit handlers or destructors
        // in the copied process.
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The parent finds the file exactly as created, so the failed flush wrote nothing.
    EXPECT_EQ(read_text_file(path_), std::string(kHeader1) + kEmptyRoot);
}

TEST(RegistryCreateFile, MakesTheMachineFileOnceInTheRegistryDirectory)
{
    TempDir dir;
    std::string saved_reg = getenv("HVREGDIR") ? getenv("HVREGDIR") : "";
    std::string saved_hv = getenv("HVDIR") ? getenv("HVDIR") : "";
    unsetenv("HVREGDIR");
    unsetenv("HVDIR");
    // With neither variable set there is no registry directory, and creating the file fails with
    // -1.
    EXPECT_EQ(HvxRegDir(), nullptr);
    EXPECT_EQ(HvxRegCreateFile(), -1);

    setenv("HVDIR", dir.path().c_str(), 1);
    // HVDIR gives its "registry" subdirectory; HVREGDIR, when set, takes precedence.
    EXPECT_EQ(std::string(HvxRegDir()), dir.path() + "/registry");
    setenv("HVREGDIR", dir.path().c_str(), 1);
    EXPECT_EQ(std::string(HvxRegDir()), dir.path());
    EXPECT_EQ(HvxRegCreateFile(), 0);
    std::string path = dir.file("HKLM_registry.data");
    EXPECT_EQ(read_text_file(path), std::string(kHeader1) + kEmptyRoot);
    dir.write("HKLM_registry.data", "left alone");
    // An existing file is left as it is, and the call still succeeds.
    EXPECT_EQ(HvxRegCreateFile(), 0);
    EXPECT_EQ(read_text_file(path), "left alone");

    // Restores the variables saved at the start.
    saved_reg.empty() ? unsetenv("HVREGDIR") : setenv("HVREGDIR", saved_reg.c_str(), 1);
    saved_hv.empty() ? unsetenv("HVDIR") : setenv("HVDIR", saved_hv.c_str(), 1);
}

} // namespace
