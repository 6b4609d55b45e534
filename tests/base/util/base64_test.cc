/*
 * Checks the Base64 coder. The Ex forms hand back a buffer with its length and size, break lines
 * after 64 characters with CRLF and end the text with a CRLF. The OneLine forms add no breaks.
 * Decoding accepts those CRLF breaks but no other whitespace or foreign character. The encode and
 * decode helpers wrap the Ex calls, check every output and free the buffers with Base64FreeBuffer.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/util/base64.h"

namespace {

std::string encode(const std::string &in, bool breaks)
{
    char *text = nullptr;
    // len starts at -1 and size at 0, so a call that leaves them untouched fails the checks below.
    int len = -1, size = 0;
    auto bytes = reinterpret_cast<const unsigned char *>(in.data());
    int rc = breaks ? Base64EncodeEx(bytes, (int)in.size(), &text, &len, &size)
                    : Base64EncodeEx_OneLine(bytes, (int)in.size(), &text, &len, &size);
    EXPECT_EQ(rc, 0);
    // size counts the terminator, so the length stays below it, and strlen confirms that the text
    // ends exactly at len.
    EXPECT_LT(len, size);
    std::string out(text, len);
    EXPECT_EQ(strlen(text), (size_t)len);
    Base64FreeBuffer(text);
    return out;
}

// The decoded bytes, or "<fail>".
std::string decode(const std::string &text)
{
    unsigned char *bytes = nullptr;
    int count = -1, size = 0;
    // On failure the decoder must leave bytes null and count 0, with no partial buffer.
    if (Base64DecodeEx(text.data(), (int)text.size(), &bytes, &count, &size) != 0) {
        EXPECT_EQ(bytes, nullptr);
        EXPECT_EQ(count, 0);
        return "<fail>";
    }
    EXPECT_LE(count, size);
    std::string out(reinterpret_cast<char *>(bytes), count);
    Base64FreeBuffer(bytes);
    return out;
}

TEST(Base64, KnownTexts)
{
    struct Case {
        std::string in, one_line, lines;
    } cases[] = {
        {"f", "Zg==", "Zg==\r\n"},
        {"fo", "Zm8=", "Zm8=\r\n"},
        {"foo", "Zm9v", "Zm9v\r\n"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy\r\n"},
        {std::string("\0\xff\x10", 3), "AP8Q", "AP8Q\r\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(encode(c.in, false), c.one_line);
        EXPECT_EQ(encode(c.in, true), c.lines);
        EXPECT_EQ(decode(c.one_line), c.in);
        EXPECT_EQ(decode(c.lines), c.in);
    }
}

TEST(Base64, LineBreaks)
{
    // 48 bytes make 64 characters, one full line; a 49th byte starts a second line holding Wg==.
    std::string b48(48, '\x5a'), b49(49, '\x5a');
    std::string line = encode(b48, false);
    ASSERT_EQ(line.size(), 64u);
    EXPECT_EQ(encode(b48, true), line + "\r\n");
    EXPECT_EQ(encode(b49, true), line + "\r\nWg==\r\n");
    std::string b96(96, '\x01');
    // 96 bytes make two full lines, each of 64 characters plus CRLF, 132 characters in all.
    std::string two = encode(b96, true);
    EXPECT_EQ(two.size(), 2 * 66u);
    EXPECT_EQ(two.substr(64, 2), "\r\n");
    EXPECT_EQ(decode(two), b96);
}

TEST(Base64, RoundTripEveryLength)
{
    std::string in;
    for (int n = 1; n <= 200; n++) {
        // Every length from 1 to 200 covers each padding case and each line-break boundary, and
        // n*37 varies the byte values.
        in.push_back((char)(n * 37));
        EXPECT_EQ(decode(encode(in, true)), in) << n;
        EXPECT_EQ(decode(encode(in, false)), in) << n;
    }
}

TEST(Base64, DecodeRejects)
{
    struct Case {
        std::string text, want;
    } cases[] = {
        {"Zm9v Zm9v", "<fail>"},
        {"Zm9v\tZm9v", "<fail>"},
        {"Zm9v!A==", "<fail>"},
        // A short final group would lose what it holds.
        {"Zm9vYg", "<fail>"},
        {"Zm9vYmE", "<fail>"},
        {"QUJD-", "<fail>"},
        {"Zg", "<fail>"},
        // Padding only at a group's end, and the fourth character after a
        // third "=" is padding too.
        {"=m9v", "<fail>"},
        {"Z=9v", "<fail>"},
        {"Zg=x", "<fail>"},
        {"Zg=v", "<fail>"},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"\r\n", "<fail>"},
        {"", "<fail>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decode(c.text), c.want) << c.text;
}

TEST(Base64, PlainFormsNeverHandOutNull)
{
    char *text = nullptr;
    int len = -1;
    // Encoding nothing fails with -1, yet the plain form still hands out an allocated empty text
    // with len 0, which must be freed. The Ex form instead gives null and size 0.
    EXPECT_EQ(Base64Encode(reinterpret_cast<const unsigned char *>(""), 0, &text, &len), -1);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(len, 0);
    Base64FreeBuffer(text);

    int size = -1;
    EXPECT_EQ(Base64EncodeEx(reinterpret_cast<const unsigned char *>(""), 0, &text, &len, &size), -1);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(size, 0);

    unsigned char *bytes = nullptr;
    int count = -1;
    // A failed plain decode likewise yields a buffer holding a zero byte, with count 0.
    EXPECT_EQ(Base64Decode("a b c d", 7, &bytes, &count), -1);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(count, 0);
    Base64FreeBuffer(bytes);

    EXPECT_EQ(Base64Encode_OneLine(reinterpret_cast<const unsigned char *>("foo"), 3, &text, &len), 0);
    EXPECT_STREQ(text, "Zm9v");
    // Base64FreeBufferEx also frees a buffer from a plain encode, and Base64FreeBuffer accepts
    // null.
    Base64FreeBufferEx(text);
    Base64FreeBuffer(nullptr);
}

TEST(Base64, CStrings)
{
    // StringToBase64 breaks lines like Base64EncodeEx, so even a short text ends with CRLF; the
    // OneLine form adds none.
    char *t = StringToBase64("foobar");
    EXPECT_STREQ(t, "Zm9vYmFy\r\n");
    Base64FreeBuffer(t);
    t = StringToBase64_OneLine("fo");
    EXPECT_STREQ(t, "Zm8=");
    char *s = Base64ToString(t);
    EXPECT_STREQ(s, "fo");
    Base64FreeBuffer(t);
    Base64FreeBuffer(s);
    // A bad character makes Base64ToString return an empty string, not null.
    s = Base64ToString("Zm9v?m9v");
    EXPECT_STREQ(s, "");
    Base64FreeBuffer(s);
    // An empty input gives an empty text with no CRLF.
    t = StringToBase64("");
    EXPECT_STREQ(t, "");
    Base64FreeBuffer(t);
}

} // namespace
