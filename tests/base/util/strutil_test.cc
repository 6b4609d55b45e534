/*
 * Tests the helpers of strutil.h: hex digit checks and values, hex text to bytes and back with the
 * last byte first, number and boolean text, bounded formatting, and a tokenizer whose position is
 * per thread. The tests use tables of inputs or short call sequences, and check returns, outputs
 * and null, empty or oversized input.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/util/strutil.h"

namespace {

TEST(StrUtil, HexDigits)
{
    // get_hexval takes only lower-case digits and gives -1 for 'A' and 'F', while new_get_hexval
    // takes either case; both give -1 for characters that are not hex.
    struct Case {
        char c;
        int is;
        int lower_only;
        int any_case;
    } cases[] = {
        {'0', 1, 0, 0},   {'9', 1, 9, 9},   {'a', 1, 10, 10}, {'f', 1, 15, 15}, {'A', 1, -1, 10},
        {'F', 1, -1, 15}, {'g', 0, -1, -1}, {'G', 0, -1, -1}, {' ', 0, -1, -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(is_hex(c.c), c.is) << c.c;
        EXPECT_EQ(get_hexval(c.c), c.lower_only) << c.c;
        EXPECT_EQ(new_get_hexval(c.c), c.any_case) << c.c;
    }
}

TEST(StrUtil, StrToBin)
{
    // str_to_bin reads up to two hex digits and returns how many it took: "7x" stops after one and
    // "ff00" takes only ff, while a leading non-hex character, an empty string or null gives -1.
    struct Case {
        const char *text;
        int rc;
        int value;
    } cases[] = {
        {"7", 1, 7},   {"7x", 1, 7}, {"1B", 2, 0x1b},  {"ff00", 2, 0xff},
        {"x1", -1, 0}, {"", -1, 0},  {nullptr, -1, 0},
    };
    for (const Case &c : cases) {
        unsigned char v = 0;
        EXPECT_EQ(str_to_bin(c.text, &v), c.rc) << (c.text ? c.text : "null");
        if (c.rc > 0) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(StrUtil, ByteStringsLastByteFirst)
{
    const unsigned char bytes[] = {0x0A, 0x1B};
    char text[5];
    // With the last byte first, {0x0A, 0x1B} comes out as "1b0a": four characters and a 0 fill the
    // five-byte text.
    bytes_to_string(bytes, text, 2);
    EXPECT_STREQ(text, "1b0a");
    for (const char *in : {"1b0a", "1B0A", "1b0A"}) {
        unsigned char back[2] = {};
        // string_to_bytes returns the byte it stored last, 0x0A in bytes[0], since the text's
        // final pair fills the first byte; the case of the letters does not matter.
        EXPECT_EQ(string_to_bytes(in, back, 2), 0x0A) << in;
        EXPECT_EQ(memcmp(back, bytes, 2), 0) << in;
        unsigned char old[2] = {};
        old_string_to_bytes(in, old, 2);
        EXPECT_EQ(memcmp(old, bytes, 2), 0) << in;
    }
    // A count of 0 writes only the closing 0.
    bytes_to_string(bytes, text, 0);
    EXPECT_STREQ(text, "");
}

TEST(StrUtil, StringToBytesStopsAtEndOfText)
{
    // A heap copy without slack lets the address sanitizer catch a read past
    // the final 0.
    char *text = strdup("0102");
    unsigned char out[4];
    memset(out, 0xee, sizeof out);
    // Four bytes are asked of two pairs: 01 goes to out[3], 02 to out[2], and out[1] and out[0]
    // repeat 0x02.
    string_to_bytes(text, out, 4);
    // Pairs past the text repeat the last value read.
    const unsigned char want[] = {0x02, 0x02, 0x02, 0x01};
    EXPECT_EQ(memcmp(out, want, 4), 0);
    old_string_to_bytes(text, out, 4);
    EXPECT_EQ(memcmp(out, want, 4), 0);
    free(text);

    unsigned char bad[2];
    // A non-hex pair does not stop the read: "zz" lands in bad[1] as 0x00, and 05 then fills
    // bad[0].
    string_to_bytes("zz05", bad, 2);
    EXPECT_EQ(bad[0], 0x05);
    EXPECT_EQ(bad[1], 0x00);
}

TEST(StrUtil, Numbers)
{
    EXPECT_STREQ(fw_itos(-42), "-42");
    char *s = itos(123);
    EXPECT_STREQ(s, "123");
    free(s);
    s = xtoa(0xbeef);
    EXPECT_STREQ(s, "beef");
    free(s);
    EXPECT_EQ(atox("1A"), 0x1aul);
    EXPECT_EQ(hv_atoui64("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(hv_hex_strtoui64("ffffffffffffffff"), UINT64_MAX);
    EXPECT_EQ(hv_atoi64("-9223372036854775807"), -INT64_MAX);
    EXPECT_EQ(hv_atoi64(nullptr), 0);
    char buf[8];
    // The 8-byte buffer holds seven digits and a 0, so 12345678901 is cut to 1234567.
    EXPECT_STREQ(hv_ui64toa(12345678901ull, buf, sizeof buf), "1234567");
    EXPECT_STREQ(hv_i64toa(-5, buf, sizeof buf), "-5");
    EXPECT_EQ(hv_i64toa(-5, nullptr, 8), nullptr);
    // stf gives "true" for 2 as well as for 1; tf takes "true" but not "yes", and is_false gives 0
    // for null.
    EXPECT_STREQ(stf(2), "true");
    EXPECT_EQ(tf("true"), 1);
    EXPECT_EQ(tf("yes"), 0);
    EXPECT_EQ(is_false("false"), 1);
    EXPECT_EQ(is_false(nullptr), 0);
}

TEST(StrUtil, BoundedFormatting)
{
    char buf[5];
    EXPECT_EQ(HvSnprintf(buf, sizeof buf, "%s", "abcd"), 4);
    // Five characters need six bytes with the 0, so they do not fit in buf and the call returns
    // -1.
    EXPECT_EQ(HvSnprintf(buf, sizeof buf, "%s", "abcde"), -1);
    char *dup = hv_strndup("abcdef", 3);
    EXPECT_STREQ(dup, "abc");
    hv_string_free(dup);
    hv_string_free(nullptr);
}

TEST(StrUtil, TokenPositionPerThread)
{
    char a[] = "x,,y";
    EXPECT_STREQ(hv_strtok(a, ","), "x");
    std::thread([] {
        char b[] = "p q";
        EXPECT_STREQ(hv_strtok(b, " "), "p");
        EXPECT_STREQ(hv_strtok(nullptr, " "), "q");
        EXPECT_EQ(hv_strtok(nullptr, " "), nullptr);
    }).join();
    // The other thread's calls did not move this thread's position, so the next token is y, with
    // the empty field between the commas skipped.
    EXPECT_STREQ(hv_strtok(nullptr, ","), "y");
    EXPECT_EQ(hv_strtok(nullptr, ","), nullptr);
}

} // namespace
