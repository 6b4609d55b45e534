// The generator's start: its state file in the library directory.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "crypto/crypto_rand_test_support.h"
#include "support/text_file.h"

namespace {

// Fixture for the state-file start; state() returns the whole state file, nxl_prng in the
// fixture's state_dir, as text, so tests can look for the words the start writes.
class Prng : public RandTest {
protected:
    std::string state() const { return read_text_file(state_dir.file("nxl_prng")); }
};

TEST_F(Prng, StateFileIsMadePrivateAndSeeded)
{
    EXPECT_EQ(start_state_file_mode(), 0);
    struct stat st;
    // lstat, not stat, so a link in the file's place would fail the regular-file check instead of
    // reporting on its target.
    ASSERT_EQ(lstat(state_dir.file("nxl_prng").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string text = state();
    EXPECT_NE(text.find("initialized"), std::string::npos);
    EXPECT_NE(text.find("entropy"), std::string::npos);
    EXPECT_TRUE(lines->has("hvprng_nexal_initialize: seed init for nexal succeeded"));

    // The file is fixed once: a second call keeps using it.
    TempDir other;
    EXPECT_EQ(hvprng_nexal_initialize(other.path().c_str(), nullptr, 0), 0);
    // access failing means no nxl_prng was made in the second directory, although the call
    // returned 0.
    EXPECT_NE(access(other.file("nxl_prng").c_str(), F_OK), 0);
}

TEST_F(Prng, CallersSeedIsStoredUnlessShort)
{
    Bytes seed = counting(1, 19);
    // 19 bytes are below the limit: the start still returns 0, and only the debug line tells of
    // the short seed.
    EXPECT_EQ(hvprng_nexal_initialize(state_dir.path().c_str(), seed.data(), 19), 0);
    EXPECT_TRUE(lines->has("hvprng_nexal_initialize: seed supplied is too short"));
    seed = counting(1, 2000);
    EXPECT_EQ(hvprng_nexal_seed_from_buf(seed.data(), 2000), 0);
    Bytes stored(2000);
    EXPECT_EQ(fwprng_nexal_read_seed(stored.data(), 2000), 1024) << "at most 1024 bytes are kept";
}

TEST_F(Prng, LinkInPlaceOfTheStateFileIsRefused)
{
    std::string target = state_dir.write("target", "(x)");
    ASSERT_EQ(symlink(target.c_str(), state_dir.file("nxl_prng").c_str()), 0);
    // -2 is the start's failure code here, the same one a missing directory gives below.
    EXPECT_EQ(start_state_file_mode(), -2);
    EXPECT_TRUE(lines->has("hvprng_nexal_initialize: failed to create file"));
    EXPECT_EQ(is_nexal(), 0) << "registry mode stays";
    EXPECT_EQ(read_text_file(target), "(x)") << "the link's target is untouched";
}

TEST_F(Prng, NoDirectoryNoStateFile)
{
    EXPECT_EQ(hvprng_nexal_initialize(nullptr, nullptr, 0), -2);
    EXPECT_TRUE(lines->has("hvprng_nexal_initialize: Failed to create nexal file path name."));
}

} // namespace
