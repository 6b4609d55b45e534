// Big numbers through attribute sets and the debug log.
#include "crypto/pk/fwBN.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/set/fwobj.h"
#include "crypto/crypto_lines_test_support.h"
#include "crypto/crypto_test_support.h"

namespace {

using BnPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

// BN_bin2bn reads the bytes most significant first into a new BIGNUM, which BN_free releases at
// scope end.
BnPtr bn_of(const Bytes &big_endian)
{
    return BnPtr(BN_bin2bn(big_endian.data(), static_cast<int>(big_endian.size()), nullptr), BN_free);
}

TEST(BnSet, NumbersRoundTripAndReadMostSignificantFirst)
{
    struct Case {
        Bytes number;
        std::string text; // the stored text, when the case pins it
    };
    // The short cases pin the stored text as lowercase hex, keeping a leading zero byte, so {0x00}
    // is stored as "00". The two long cases leave the text empty and check only the round trip.
    const Case cases[] = {
        {{0x01, 0x02}, "0102"},  {{0x00}, "00"},
        {{0xff}, "ff"},          {{0x80, 0x00, 0x00, 0x01}, "80000001"},
        {counting(1, 1000), ""}, {counting(0x80, 1024), ""},
    };
    for (const Case &c : cases) {
        // The first 16 hex characters, which is eight bytes, name the case in failures.
        SCOPED_TRACE(hex(c.number).substr(0, 16));
        BnPtr bn = bn_of(c.number);
        fwset *set = fwobj_new("");
        ASSERT_EQ(fwBN2SetValue(set, "modulus", bn.get()), 0);
        if (!c.text.empty()) {
            // The number is stored as a member object named "modulus" that carries a "value"
            // attribute.
            EXPECT_EQ(fwobj_get(fwobj_getobj(set, "modulus", 0), "value"), c.text);
        }
        BnPtr back(fwSetValue2BN(set, "modulus"), BN_free);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(BN_cmp(back.get(), bn.get()), 0);
        fwobj_destroy(set);
    }
}

TEST(BnSet, RefusesWhatDoesNotFit)
{
    // 1025 bytes, which is more than the 1024-byte case that round-trips. Both the attribute
    // conversion and the set conversion refuse it.
    BnPtr too_long = bn_of(counting(1, 1025));
    EXPECT_EQ(fwBN2SetAttr(too_long.get(), "value"), nullptr);
    fwset *set = fwobj_new("");
    EXPECT_EQ(fwBN2SetValue(set, "modulus", too_long.get()), -1);
    EXPECT_EQ(fwBN2SetValue(set, "modulus", nullptr), -1);
    EXPECT_EQ(fwBN2SetAttr(nullptr, "value"), nullptr);

    EXPECT_EQ(fwSetValue2BN(set, "modulus"), nullptr);
    // The failed read is checked not to have left an empty "modulus" member behind.
    EXPECT_EQ(fwobj_getobj(set, "modulus", 0), nullptr) << "reading does not create the member";
    fwobj_put(set, "empty", "");
    EXPECT_EQ(fwSetAttr2BN(set, "empty"), nullptr);
    EXPECT_EQ(fwSetAttr2BN(nullptr, "value"), nullptr);
    EXPECT_EQ(fwSetValue2BN(nullptr, "modulus"), nullptr);
    fwobj_destroy(set);
}

TEST(BnSet, DebugLinesBySize)
{
    DebugLines lines;
    BnPtr small = bn_of({0x01, 0x02});
    BnPtr big = bn_of({0x0a, 0x0b, 0x0c, 0x0d, 0x0e});
    BnPtr huge = bn_of(counting(1, 1025));
    // Output depends on size. A null number prints NULL. Two bytes print in decimal and hex
    // (0x0102 is 258). Five bytes print as spaced hex bytes. 1025 bytes print only a notice.
    fwBN_herror(nullptr, "none");
    fwBN_herror(small.get(), "small");
    fwBN_herror(big.get(), "big");
    fwBN_herror(huge.get(), "huge");
    EXPECT_TRUE(lines.has("none: NULL"));
    EXPECT_TRUE(lines.has("small: 258 (0x102)"));
    EXPECT_TRUE(lines.has("big:"));
    EXPECT_TRUE(lines.has("0a 0b 0c 0d 0e"));
    EXPECT_TRUE(lines.has("huge: Number is too long to print"));

    lines.clear();
    // dodebugprt is a global switch. It is restored before the check, so later tests log again
    // even if the expectation fails.
    int saved = dodebugprt;
    dodebugprt = 0;
    fwBN_herror(small.get(), "quiet");
    dodebugprt = saved;
    EXPECT_FALSE(lines.has("quiet"));
}

} // namespace
