// Definitions of the local method: which directories it takes, and which
// files its purge deletes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "sic/methods/internal/sic_local_internal.h"
#include "sic/methods/sic_methods.h"
#include "sic/sic_registry_test_support.h"
#include "support/temp_dir.h"

namespace {

// A fixed "now" for the local method's clock, so the file ages below are exact seconds and do not
// depend on when the test runs.
constexpr time_t kNow = 1700000000;

time_t fixed_clock()
{
    return kNow;
}

// Sets both access and modification times; AT_SYMLINK_NOFOLLOW makes it age a link itself rather
// than its target. A failure is ignored, which would then show up as a wrong kept/deleted result.
void set_mtime(const std::string &path, time_t when)
{
    timespec times[2] = {{when, 0}, {when, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

class LocalDefsTest : public SicRegistryTest {
protected:
    void SetUp() override
    {
        SicRegistryTest::SetUp();
        // Installed after the registry is up and reset with nullptr in TearDown, so no other test
        // inherits the fixed clock.
        sic__local_set_clock(fixed_clock);
    }
    void TearDown() override
    {
        sic__local_set_clock(nullptr);
        SicRegistryTest::TearDown();
    }
    TempDir dir;
};

TEST_F(LocalDefsTest, TakesOnlyPathsToSafeDirectories)
{
    // The relative paths resolve against the working directory, which is restored before any
    // assertion so a failed check cannot leave it changed.
    const std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    std::filesystem::create_directory("sub");
    sicLocal *bare = sicLocalInit("sub");
    sicLocal *dotted = sicLocalInit("./sub");
    std::filesystem::current_path(cwd);
    // A bare relative name is refused, while "./sub" is taken and kept exactly as written.
    EXPECT_EQ(bare, nullptr);
    ASSERT_NE(dotted, nullptr);
    EXPECT_STREQ(dotted->dir, "./sub");
    sicLocalFree(dotted);
    EXPECT_EQ(sicLocalInit(nullptr), nullptr);
    EXPECT_EQ(sicLocalInit((dir.path() + "/missing").c_str()), nullptr);

    // Writable by all: only with the sticky bit.
    chmod(dir.path().c_str(), 0777);
    // Mode 0777 without the sticky bit is refused; 01777 is accepted.
    EXPECT_EQ(sicLocalInit(dir.path().c_str()), nullptr);
    chmod(dir.path().c_str(), 01777);
    sicLocal *sticky = sicLocalInit(dir.path().c_str());
    EXPECT_NE(sticky, nullptr);
    sicLocalFree(sticky);
    chmod(dir.path().c_str(), 0700);
}

TEST_F(LocalDefsTest, TheKeyTextFollowsBothWords)
{
    // Each label is its word followed by the key text, with nothing between, e.g. "srvwrd" + "ab
    // cdefgh".
    ASSERT_EQ(SetSicLocalServerWord("srvwrd"), 0);
    ASSERT_EQ(SetSicLocalClientWord("clnwrd"), 0);
    sicLocal *plain = sicLocalInit(dir.path().c_str());
    sicLocal *keyed = sicLocalInitK(dir.path().c_str(), "ab cdefgh");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(keyed, nullptr);
    EXPECT_STREQ(plain->server_label, "srvwrd");
    EXPECT_STREQ(plain->client_label, "clnwrd");
    EXPECT_STREQ(keyed->server_label, "srvwrdab cdefgh");
    EXPECT_STREQ(keyed->client_label, "clnwrdab cdefgh");
    sicLocalFree(plain);
    sicLocalFree(keyed);
}

TEST_F(LocalDefsTest, PurgesOnlyOldExchangeFilesAndFollowsNoLink)
{
    struct Entry {
        const char *name;
        time_t age;
        bool kept;
    } entries[] = {
        {"1818440000.local", 600, true}, {"1818440001.local", 601, false}, {"12.local", 5000, false},
        {"abc.local", 5000, true},       {"12.local.bak", 5000, true},     {"x12.local", 5000, true},
    };
    // 600 seconds old is kept but 601 is purged, so the limit is strictly over 600. Only names of
    // digits followed by exactly ".local" count as exchange files.
    for (const Entry &e : entries)
        set_mtime(dir.write(e.name, "x"), kNow - e.age);
    // A link with an exchange name to an old file elsewhere: neither goes.
    TempDir other;
    const std::string target = other.write("secret", "x");
    set_mtime(target, kNow - 5000);
    const std::string link = dir.file("99.local");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    // The link itself is old and has an exchange name, yet both it and its target must survive.
    set_mtime(link, kNow - 5000);

    // Creating and freeing the definitions is all the purge needs to have run.
    sicLocal *defs = sicLocalInit(dir.path().c_str());
    ASSERT_NE(defs, nullptr);
    sicLocalFree(defs);
    for (const Entry &e : entries)
        EXPECT_EQ(std::filesystem::exists(dir.file(e.name)), e.kept) << e.name;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::exists(target));
}

} // namespace
