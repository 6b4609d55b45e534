// Argument checks, key limits and the incremental HMAC.
#include "crypto/md/hv_md.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "crypto/crypto_test_support.h"

namespace {

// The seven digest types the table serves. Every loop below runs its checks once per type, and the
// failure message is tagged with hvmd_get_name, so it names the row that misbehaved.
const int all_types[] = {FW_MD_MD4,    FW_MD_MD5,    FW_MD_SHA1,      FW_MD_SHA256,
                         FW_MD_SHA384, FW_MD_SHA512, FW_MD_SHA512_256};

// Returns the block size in bytes, which is also the longest HMAC key that is accepted. It relies
// on the type numbering placing SHA-384, SHA-512 and SHA-512/256 at or above FW_MD_SHA384: those
// get 128, and the others get 64.
int block_of(int type)
{
    return type >= FW_MD_SHA384 ? 128 : 64;
}

// A zero-filled state record of the caller's own, freed with free.
std::unique_ptr<hvMD_HMAC_state, void (*)(void *)> new_state()
{
    // calloc allocates a zeroed record of the size the library reports, so the test needs no
    // knowledge of the layout. The deleter is free, to match calloc.
    return {static_cast<hvMD_HMAC_state *>(calloc(1, hvMD_HMAC_StateSize())), free};
}

TEST(MdLimits, HmacTakesKeysUpToTheBlockAndRefusesLonger)
{
    for (int type : all_types) {
        int block = block_of(type);
        // The key is one byte longer than the block, so both calls can share it. The first passes
        // exactly block bytes and the second passes block + 1. For SHA-256, 64 bytes yields the
        // 32-byte MAC and 65 bytes yields -2.
        std::string key(static_cast<size_t>(block) + 1, 'k');
        unsigned char out[HV_MD_MAX_SIZE];
        EXPECT_EQ(hv_md_hmac("x", 1, key.data(), static_cast<unsigned>(block), out, sizeof out, type),
                  hvmd_get_size(type))
            << hvmd_get_name(type);
        EXPECT_EQ(hv_md_hmac("x", 1, key.data(), static_cast<unsigned>(block) + 1, out, sizeof out, type), -2)
            << hvmd_get_name(type);
    }
}

TEST(MdLimits, ShortOutputOrMissingArgumentFailsAndLeavesTheOutputAlone)
{
    for (int type : all_types) {
        // The output length is one byte short of the digest size, for example 19 for SHA-1. This
        // is the largest length that must still fail.
        unsigned short_len = static_cast<unsigned>(hvmd_get_size(type)) - 1;
        unsigned char out[HV_MD_MAX_SIZE];
        // The 0xee fill lets the hex check below catch any byte a failing call wrote. Untouched
        // output reads as all 'e' characters.
        memset(out, 0xee, sizeof out);
        EXPECT_EQ(hv_md_hashbuf("x", 1, out, short_len, type), -1);
        EXPECT_EQ(hv_md_keyed_hash("x", 1, "k", 1, out, short_len, type), -1);
        EXPECT_EQ(hv_md_hmac("x", 1, "k", 1, out, short_len, type), -1);
        auto state = new_state();
        hvMD_HMAC_Init(state.get(), type, "k", 1);
        // The state is initialised first so that the short buffer is the only reason for Final to
        // fail.
        EXPECT_EQ(hvMD_HMAC_Final(state.get(), out, short_len, "k", 1), -1);
        EXPECT_EQ(hex(out, sizeof out), std::string(2 * sizeof out, 'e')) << hvmd_get_name(type);
        // The state survives a short buffer.
        EXPECT_EQ(hvMD_HMAC_Final(state.get(), out, sizeof out, "k", 1), hvmd_get_size(type));
    }
    unsigned char out[HV_MD_MAX_SIZE];
    EXPECT_EQ(hv_md_hashbuf(nullptr, 0, out, sizeof out, FW_MD_MD5), -1);
    // A zero-length key is refused by the keyed hash and by the HMAC. Zero-length data, with a
    // real pointer, is accepted and gives MD5's 16 bytes.
    EXPECT_EQ(hv_md_keyed_hash("x", 1, "k", 0, out, sizeof out, FW_MD_MD5), -1);
    EXPECT_EQ(hv_md_hmac("x", 1, nullptr, 1, out, sizeof out, FW_MD_MD5), -1);
    EXPECT_EQ(hv_md_hmac("x", 1, "k", 0, out, sizeof out, FW_MD_MD5), -1);
    EXPECT_EQ(hv_md_hmac("x", 0, "k", 1, out, sizeof out, FW_MD_MD5), 16) << "empty data is allowed";
}

TEST(MdLimits, IncrementalHmacInPiecesEqualsOneShot)
{
    // Each byte is i*7 truncated to char, so the input is not uniform. A piece fed at the wrong
    // offset would change the MAC.
    std::string data(1000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    std::string key(40, 'K');
    for (int type : all_types) {
        unsigned char whole[HV_MD_MAX_SIZE], pieces[HV_MD_MAX_SIZE];
        int n = hv_md_hmac(data.data(), 1000, key.data(), 40, whole, sizeof whole, type);
        auto state = new_state();
        hvMD_HMAC_Init(state.get(), type, key.data(), 40);
        // Pieces of 1, 0, 500 and 499 bytes sum to the same 1000 bytes as the one-shot call. They
        // cross block borders at unaligned points and include an empty update.
        hvMD_HMAC_Update(state.get(), data.data(), 1);
        hvMD_HMAC_Update(state.get(), data.data() + 1, 0);
        hvMD_HMAC_Update(state.get(), data.data() + 1, 500);
        hvMD_HMAC_Update(state.get(), data.data() + 501, 499);
        // Final is given the same 40-byte key that Init took.
        ASSERT_EQ(hvMD_HMAC_Final(state.get(), pieces, sizeof pieces, key.data(), 40), n);
        EXPECT_EQ(hex(pieces, static_cast<size_t>(n)), hex(whole, static_cast<size_t>(n)))
            << hvmd_get_name(type);
        // One HMAC per Init.
        EXPECT_EQ(hvMD_HMAC_Final(state.get(), pieces, sizeof pieces, key.data(), 40), -1);
    }
    // The process-wide record serves the same way.
    unsigned char out[HV_MD_MAX_SIZE];
    // Each call fetches the process-wide record anew rather than holding the pointer. The expected
    // value is the HMAC-SHA1 of this sentence under the key "key".
    hvMD_HMAC_Init(hvMD_HMAC_State(), FW_MD_SHA1, "key", 3);
    hvMD_HMAC_Update(hvMD_HMAC_State(), "The quick brown fox jumps over the lazy dog", 43);
    ASSERT_EQ(hvMD_HMAC_Final(hvMD_HMAC_State(), out, sizeof out, "key", 3), 20);
    EXPECT_EQ(hex(out, 20), "de7c9b85b8b78aa6bc8a7a36f70a90701c9db4d9");
}

// Each call keeps its pad and context to itself, so threads may run HMACs
// at the same time.
TEST(MdLimits, HmacCallsMayOverlap)
{
    // Each run makes 2000 HMACs under its own 64-byte key. It keeps the first hex result, or
    // "changed" if any later result differs. Interference therefore shows either as that marker or
    // as a mismatch with the solo run.
    auto run = [](char key_byte, std::string *result) {
        std::string key(64, key_byte);
        unsigned char out[32];
        for (int i = 0; i < 2000; ++i) {
            hv_md_hmac("data", 4, key.data(), 64, out, sizeof out, FW_MD_SHA256);
            if (i == 0)
                *result = hex(out, sizeof out);
            else if (hex(out, sizeof out) != *result)
                *result = "changed";
        }
    };
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    // The keys are 'a' to 'd', and each thread writes only its own slot, so results needs no lock.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(run, static_cast<char>('a' + t), &results[static_cast<size_t>(t)]);
    for (std::thread &t : threads)
        t.join();
    // After all joins, the same lambda runs on this thread alone to give the reference value for
    // each key.
    for (int t = 0; t < 4; ++t) {
        std::string alone;
        run(static_cast<char>('a' + t), &alone);
        EXPECT_EQ(results[static_cast<size_t>(t)], alone) << "thread " << t;
    }
}

// A refused Init must not leave the record running the HMAC an earlier Init
// started: its Final would hand out a MAC under a key the caller never
// got accepted.
TEST(MdLimits, RefusedInitLeavesTheRecordUnusable)
{
    for (int type : all_types) {
        std::string long_key(static_cast<size_t>(block_of(type)) + 1, 'k');
        unsigned char out[HV_MD_MAX_SIZE];
        auto state = new_state();
        // A valid HMAC is started under a five-byte key. Then a second Init with a key one byte
        // over the block is refused, and Final must fail even though it is given the first key.
        hvMD_HMAC_Init(state.get(), type, "short", 5);
        hvMD_HMAC_Init(state.get(), type, long_key.data(), static_cast<unsigned>(long_key.size()));
        hvMD_HMAC_Update(state.get(), "data", 4);
        EXPECT_EQ(hvMD_HMAC_Final(state.get(), out, sizeof out, "short", 5), -1) << hvmd_get_name(type);

        hvMD_HMAC_Init(state.get(), type, "short", 5);
        // Type 3 has no table row, so this Init is refused as well.
        hvMD_HMAC_Init(state.get(), 3, "short", 5);
        EXPECT_EQ(hvMD_HMAC_Final(state.get(), out, sizeof out, "short", 5), -1) << "type without a row";
        // Final with a key longer than the block would write past the pad.
        hvMD_HMAC_Init(state.get(), type, "short", 5);
        EXPECT_EQ(hvMD_HMAC_Final(state.get(), out, sizeof out, long_key.data(),
                                  static_cast<unsigned>(long_key.size())),
                  -1);
        // This ends the HMAC begun just above. Its result is not checked.
        hvMD_HMAC_Final(state.get(), out, sizeof out, "short", 5);
    }
}

} // namespace
