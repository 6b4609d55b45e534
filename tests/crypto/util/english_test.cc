// Digests as dictionary words, against the RFC 1751 words of Debian's
// python3-pycryptodome (the same dictionary and checksum).
#include "crypto/util/english.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "crypto/crypto_test_support.h"

namespace {

// Fills a buffer of out_len '?' characters, converts the digest with fwhash2english and returns
// "<-1>" for any nonzero result; building the string from out.c_str() keeps only the text up to
// the first NUL, so the '?' filler behind it is dropped.
std::string words(const Bytes &hash, int out_len = 200)
{
    std::string out(static_cast<size_t>(out_len), '?');
    if (fwhash2english(hash.data(), static_cast<int>(hash.size()), out.data(), out_len) != 0)
        return "<-1>";
    return out.c_str();
}

TEST(English, KnownValue)
{
    // Eight bytes make one group of six words.
    EXPECT_EQ(words(unhex("d1854218ebbb0b51")), "ROME MUG FRED SCAN LIVE LACE");
}

TEST(English, WordsEqualPycryptodome)
{
    // A fixed seed gives the same 200 digests on each run, so a mismatch reproduces.
    std::mt19937 rng(1751);
    std::string args;
    std::vector<std::string> ours;
    for (int i = 0; i < 200; ++i) {
        Bytes hash(8);
        for (unsigned char &b : hash)
            b = static_cast<unsigned char>(rng());
        // The ends of the dictionary and of the checksum too.
        if (i == 0)
            hash.assign(8, 0);
        if (i == 1)
            hash.assign(8, 0xff);
        // Each digest goes to the script as one hex argument, in the same order as ours, and the
        // script prints one line per argument.
        args += " " + hex(hash);
        ours.push_back(words(hash));
    }
    std::string expected = command_output("/usr/bin/python3 -c 'import sys\n"
                                          "from Cryptodome.Util.RFC1751 import key_to_english\n"
                                          "for h in sys.argv[1:]: print(key_to_english(bytes.fromhex(h)))'" +
                                          args);
    // A newline after each of our lines matches what print writes for each digest.
    std::string got;
    for (const std::string &line : ours)
        got += line + "\n";
    ASSERT_FALSE(expected.empty()) << "python3-pycryptodome is missing (scripts/setup.sh installs it)";
    EXPECT_EQ(got, expected);
}

TEST(English, GroupsAndLimits)
{
    // Twenty bytes make two full 8-byte groups, and 4 bytes are left over.
    Bytes twenty = counting(1, 20);
    std::string two_groups = words(twenty);
    EXPECT_EQ(two_groups, words(Bytes(twenty.begin(), twenty.begin() + 8)) + " " +
                              words(Bytes(twenty.begin() + 8, twenty.begin() + 16)))
        << "full groups only, separated by a blank";
    // Seven bytes do not fill one group, so the call fails.
    EXPECT_EQ(words(counting(1, 7)), "<-1>");
    EXPECT_EQ(words(twenty, 98), "<-1>") << "three started groups need 99 characters";
    EXPECT_EQ(words(twenty, 99), two_groups);
    // A null digest fails with -1 before the output is touched.
    EXPECT_EQ(fwhash2english(nullptr, 8, nullptr, 0), -1);
}

TEST(English, FingerprintIsTwelveWordsOfTheSha1)
{
    char fp[99];
    ASSERT_EQ(hv_fingerprint(reinterpret_cast<const unsigned char *>("abc"), 3, fp, sizeof fp), 0);
    // SHA-1 of "abc" is a9993e364706816aba3e25717850c26c9cd0d89d.
    EXPECT_EQ(std::string(fp), words(unhex("a9993e364706816aba3e25717850c26c")));
    // One byte short of the 99 that three started groups need, so the call fails.
    EXPECT_EQ(hv_fingerprint(reinterpret_cast<const unsigned char *>("abc"), 3, fp, 98), -1);
    EXPECT_EQ(hv_fingerprint(nullptr, 3, fp, sizeof fp), -1);
}

} // namespace
