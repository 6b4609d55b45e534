// The scrambler, restoring obscured sets, and byte-order reversal.
#include "crypto/util/ugly_code.h"

#include <gtest/gtest.h>

#include <string>

#include "base/set/fwobj.h"
#include "crypto/crypto_test_support.h"
#include "crypto/util/fwbuf.h"
#include "crypto/util/patch_set.h"

namespace {

const unsigned char code1[UGLY_CODE_LEN] = {1, 2, 3, 4, 5, 6};
const unsigned char code2[UGLY_CODE_LEN] = {6, 5, 4, 3, 2, 1};

// Copies the text into bytes, scrambles them in place with the given code and mode, and returns
// the hex.
std::string scrambled(const unsigned char *code, const std::string &text, int mode)
{
    Bytes bytes(text.begin(), text.end());
    ugly_code(code, bytes.data(), static_cast<int>(bytes.size()), mode);
    return hex(bytes);
}

TEST(UglyCode, KnownValuesAndRoundTrips)
{
    // Fixed outputs for both modes pin the scrambler, so any change to it shows up here.
    EXPECT_EQ(scrambled(code1, "secret", 0), "18ded1bce889");
    EXPECT_EQ(scrambled(code1, "secret", 1), "5a86addb78e3");
    // On all 256 byte values, each mode is undone by the other.
    for (int mode : {0, 1}) {
        Bytes bytes = counting(0, 256);
        ugly_code(code2, bytes.data(), 256, mode);
        EXPECT_NE(hex(bytes), hex(counting(0, 256)));
        ugly_code(code2, bytes.data(), 256, 1 - mode);
        EXPECT_EQ(hex(bytes), hex(counting(0, 256))) << "mode " << mode << " then " << 1 - mode;
    }
    EXPECT_NE(scrambled(code1, "secret", 1), scrambled(code2, "secret", 1));
    // Switching back to a code rebuilds its tables.
    EXPECT_EQ(scrambled(code1, "secret", 0), "18ded1bce889");
    // Empty input stays empty.
    EXPECT_EQ(scrambled(code1, "", 0), "");
}

TEST(UglyCode, UnpatchRestoresTheValuesBelowTheTopLevel)
{
    const char *const names[] = {"password", "key", nullptr};
    // The secret holds a zero byte, so it is stored as binary with an explicit length.
    const Bytes secret = {'p', 'w', 0, 9};
    Bytes obscured = secret;
    // The values are obscured with mode 1, which is what hv_unpatch_set undoes here.
    ugly_code(code1, obscured.data(), 4, 1);

    fwset *set = fwobj_new("");
    fwobj_putbinary(set, "pcode", code1, UGLY_CODE_LEN);
    fwobj_putbinary(set, "password", obscured.data(), 4); // top level: left alone
    fwset *inner = fwobj_new("");
    fwobj_putbinary(inner, "password", obscured.data(), 4);
    fwobj_put(inner, "hash", "abcd");
    fwset *deeper = fwobj_new("");
    fwobj_putbinary(deeper, "key", obscured.data(), 4);
    fwobj_putobj(inner, "deeper", deeper);
    fwobj_putobj(set, "inner", inner);

    // The restore goes down through "inner" and "deeper" and restores the listed names at every
    // level below the top. The unlisted "hash" member keeps its text.
    hv_unpatch_set(set, names);
    Bytes got(4);
    ASSERT_EQ(fwobj_getbinary(inner, "password", got.data(), 4), 4);
    EXPECT_EQ(hex(got), hex(secret));
    ASSERT_EQ(fwobj_getbinary(deeper, "key", got.data(), 4), 4);
    EXPECT_EQ(hex(got), hex(secret));
    // At the top level the password stays obscured.
    ASSERT_EQ(fwobj_getbinary(set, "password", got.data(), 4), 4);
    EXPECT_EQ(hex(got), hex(obscured));
    EXPECT_STREQ(fwobj_get(inner, "hash"), "abcd");

    // Without a 6-byte code nothing changes.
    fwobj_putbinary(set, "pcode", code1, 5);
    // Values that are already restored are not scrambled again, because a 5-byte pcode makes the
    // call change nothing.
    hv_unpatch_set(set, names);
    ASSERT_EQ(fwobj_getbinary(inner, "password", got.data(), 4), 4);
    EXPECT_EQ(hex(got), hex(secret));
    fwobj_destroy(set);
}

TEST(FwbufReverse, ReversesInPlace)
{
    struct Case {
        std::string in, out;
    } cases[] = {{"", ""}, {"01", "01"}, {"0102", "0201"}, {"010203", "030201"}, {"01020304", "04030201"}};
    for (const Case &c : cases) {
        Bytes bytes = unhex(c.in);
        fwbuf_reverse(bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_EQ(hex(bytes), c.out);
    }
}

} // namespace
