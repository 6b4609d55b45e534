// Six-word texts of 64-bit values both ways, on the published one-time
// password vectors, and digests as words with the room they need.
#include "crypto/util/six_words.h"

#include <gtest/gtest.h>

#include <string>

#include "crypto/crypto_test_support.h"

namespace {

// The one-time passwords of the RFC 2289 vectors (MD4, MD5 and SHA-1 of
// "This is a test." and "AbCdEfGhIjK" with their seeds and counts).
const struct {
    const char *hex;
    const char *words;
} kVectors[] = {
    {"D1854218EBBB0B51", "ROME MUG FRED SCAN LIVE LACE"},
    {"63473EF01CD0B444", "CARD SAD MINI RYE COL KIN"},
    {"C5E612776E6C237A", "NOTE OUT IBIS SINK NAVE MODE"},
    {"9E876134D90499DD", "INCH SEA ANNE LONG AHEM TOUR"},
    {"7965E05436F5029F", "EASE OIL FUM CURE AWRY AVIS"},
    {"50FE1962C4965880", "BAIL TUFT BITS GANG CHEF THY"},
    {"87066DD9644BF206", "FULL PEW DOWN ONCE MORT ARC"},
    {"BB9E6AE1979D8FF4", "MILT VARY MAST OK SEES WENT"},
    {"63D936639734385B", "CART OTTO HIVE ODE VAT NUT"},
    {"87FEC7768B73CCF9", "GAFF WAIT SKID GIG SKY EYED"},
};

TEST(SixWords, PublishedVectorsBothWays)
{
    for (const auto &v : kVectors) {
        SCOPED_TRACE(v.words);
        const Bytes bytes = unhex(v.hex);
        char text[SIX_WORDS_TEXT_MAX];
        ASSERT_EQ(btoe(text, bytes.data()), text);
        EXPECT_STREQ(text, v.words);

        unsigned char back[8] = {};
        ASSERT_EQ(etob(back, v.words), 1);
        char hex[17];
        EXPECT_STREQ(put8(hex, back), v.hex);
    }
}

TEST(SixWords, ReadingTakesAnyCaseAndDigitsForLetters)
{
    const Bytes expected = unhex("D1854218EBBB0B51");
    for (const char *text : {"rome mug fred scan live lace", "R0ME MUG FRED 5CAN 1IVE 1ACE",
                             "  ROME\tMUG  FRED SCAN LIVE LACE\n"}) {
        SCOPED_TRACE(text);
        unsigned char out[8] = {};
        ASSERT_EQ(etob(out, text), 1);
        EXPECT_EQ(Bytes(out, out + 8), expected);
    }
}

TEST(SixWords, ReadingRefusesWhatIsNotSixDictionaryWords)
{
    const struct {
        const char *text;
        int rc;
    } cases[] = {
        {nullptr, -1},
        {"", -1},
        {"ROME MUG FRED SCAN LIVE", -1},              // five words
        {"ROME MUG FRED SCANS LIVE LACE", -1},        // five letters
        {"ROME MUG FRED SCAN LIVE LACX", 0},          // not in the dictionary
        {"ROME MUG FRED SCAN LIVE KURD", -2},         // same bits, other checksum
        {"ROME MUG FRED SCAN LIVE LACE A", 0},        // a seventh word
        {"ROME MUG FRED SCAN LIVE LACE        A", 1}, // the seventh lies past 36 characters
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        unsigned char out[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_EQ(etob(out, c.text), c.rc);
        if (c.rc != 1) {
            EXPECT_EQ(Bytes(out, out + 8), unhex("0102030405060708")) << "written on failure";
        }
    }
}

TEST(SixWords, HashToEngNeedsThirtyThreeCharactersPerStartedGroup)
{
    const Bytes digest = counting(1, 20);
    char first[SIX_WORDS_TEXT_MAX], second[SIX_WORDS_TEXT_MAX];
    // The last 4 bytes are not coded: twelve words.
    const std::string expected =
        std::string(btoe(first, digest.data())) + " " + btoe(second, digest.data() + 8);
    const struct {
        int hash_len;
        int size;
        int rc;
    } cases[] = {{20, 99, 0}, {20, 98, -1}, {16, 66, 0}, {16, 65, -1}, {7, 99, -1}, {0, 99, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.hash_len << " bytes into " << c.size);
        std::string out(static_cast<size_t>(c.size), '?');
        EXPECT_EQ(hashToEng(digest.data(), c.hash_len, out.data(), c.size), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(out.c_str(), expected);
        }
    }
    char out[99];
    EXPECT_EQ(hashToEng(nullptr, 20, out, sizeof out), -1);
    EXPECT_EQ(hashToEng(digest.data(), 20, nullptr, sizeof out), -1);
}

} // namespace
