// Where seeds are kept: private writes, untrusted files ignored, and the
// digest-mixing of a new seed with the old one.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/util/planted_files.h"
#include "crypto/crypto_rand_test_support.h"
#include "crypto/md/hv_md.h"
#include "crypto/rand/internal/rand_store_internal.h"
#include "support/text_file.h"

namespace {

using RandStore = RandTest;

// Reads back up to 1024 bytes from whichever store is active, the state file when is_nexal() is
// set and the registry otherwise; a negative read count gives an empty vector.
Bytes stored_seed()
{
    Bytes seed(1024);
    int n =
        is_nexal() ? fwprng_nexal_read_seed(seed.data(), 1024) : fwprng_registry_read_seed(seed.data(), 1024);
    seed.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return seed;
}

// Runs the same steps twice, first against the registry, then, after start_state_file_mode,
// against the state file.
TEST_F(RandStore, NewSeedIsMixedWithTheDigestOfTheOld)
{
    for (bool file_mode : {false, true}) {
        if (file_mode) {
            ASSERT_EQ(start_state_file_mode(), 0);
        }
        Bytes old = counting(0x10, 40);
        ASSERT_EQ(rand__write_seed(old.data(), 40), 0);
        Bytes seed = counting(0x50, 30);
        // Expected: byte i of the new seed XORed with byte i of the digest of the 40 old bytes,
        // for i below 30; the digest's last 10 bytes are dropped.
        Bytes expected = seed;
        Bytes digest = old;
        rand_digest(digest.data(), 40);
        for (size_t i = 0; i < 30; ++i)
            expected[i] ^= digest[i];
        EXPECT_EQ(fwrand_write_seed(seed.data(), 30, 1), 0);
        EXPECT_EQ(hex(stored_seed()), hex(expected)) << (file_mode ? "state file" : "registry");

        Bytes short_seed = counting(1, 15);
        // A 15-byte seed makes the call return -1; the check below shows the failure is only
        // reported and the seed is not refused.
        EXPECT_EQ(fwrand_write_seed(short_seed.data(), 15, 0), -1);
        EXPECT_EQ(stored_seed().size(), 15u) << "a short seed is stored all the same";
    }
}

// rand_digest works in 32-byte pieces, each replaced by its SHA-256: of 40 bytes, the first 32
// become a full digest and the last 8 become the first 8 bytes of the digest of those 8, which is
// 16 hex digits.
TEST_F(RandStore, DigestReplacesEach32BytePiece)
{
    Bytes buf = counting(0, 40);
    Bytes first(32), second(32);
    ASSERT_EQ(hv_md_hashbuf(buf.data(), 32, first.data(), 32, FW_MD_SHA256), 32);
    ASSERT_EQ(hv_md_hashbuf(buf.data() + 32, 8, second.data(), 32, FW_MD_SHA256), 32);
    rand_digest(buf.data(), 40);
    EXPECT_EQ(hex(buf), hex(first) + hex(second).substr(0, 16));
}

TEST_F(RandStore, StateFileIsReplacedPrivatelyAndAnUntrustedOneIsIgnored)
{
    ASSERT_EQ(start_state_file_mode(), 0);
    std::string path = state_dir.file("nxl_prng");
    Bytes seed = counting(3, 64);
    ASSERT_EQ(fwprng_nexal_write_seed(seed.data(), 64), 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mode is exactly 0600, so neither group nor others may read or write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(stored_seed().size(), 64u);

    // Another user could have planted it: its seed is not used.
    ASSERT_EQ(chmod(path.c_str(), 0622), 0);
    Bytes buf(1024);
    // 0622 lets group and others write the file; the read then gives -2, as for no file, and the
    // file no longer counts as seeded.
    EXPECT_EQ(fwprng_nexal_read_seed(buf.data(), 1024), -2);
    EXPECT_EQ(nexal_file_is_intialized(), 0);

    // A write replaces it with a private file; a link there is replaced,
    // its target left alone.
    std::string target = state_dir.write("target", "(x)");
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    ASSERT_EQ(fwprng_nexal_write_seed(seed.data(), 64), 0);
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read_text_file(target), "(x)");
}

// A FIFO, a directory or an oversized file under the state file's name is
// refused at once, as a missing seed, the line naming the file and why.
TEST_F(RandStore, WhatIsNotARegularFileWithinTheCapIsRefusedAtOnce)
{
    ASSERT_EQ(start_state_file_mode(), 0);
    const std::string path = state_dir.file("nxl_prng");
    for (const PlantedCase &c : planted_cases()) {
        std::filesystem::remove_all(path);
        // plant gets 64 << 10 = 65536 bytes as its size.
        ASSERT_TRUE(plant(c.kind, path, size_t(64) << 10)) << c.name;
        lines->clear();
        Bytes buf(1024);
        int n = 0;
        // The time limit checks that the refusal comes before any wait, since opening a FIFO for
        // reading can wait for a writer.
        EXPECT_LT(seconds_taken([&] { n = fwprng_nexal_read_seed(buf.data(), 1024); }), 1.0) << c.name;
        EXPECT_EQ(n, -2) << c.name;
        EXPECT_TRUE(lines->has("fwprng_nexal_read_seed: no file: " + path + ": " + c.reason)) << c.name;
    }
    std::filesystem::remove_all(path);
}

TEST_F(RandStore, CollectionTimeInTheFutureReadsAsZero)
{
    for (bool file_mode : {false, true}) {
        if (file_mode) {
            ASSERT_EQ(start_state_file_mode(), 0);
        }
        time_t now = time(nullptr);
        // A past time reads back as written; one in the future reads as 0 in both stores.
        ASSERT_EQ(rand__set_collection_time(now - 10), 0);
        EXPECT_EQ(rand__get_collection_time(), now - 10);
        ASSERT_EQ(rand__set_collection_time(now + 1000), 0);
        EXPECT_EQ(rand__get_collection_time(), 0) << (file_mode ? "state file" : "registry");
    }
}

} // namespace
