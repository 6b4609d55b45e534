// Decodes arbitrary text with each Base64 decoder: they must agree, and
// whatever decodes must encode and decode back to the same bytes. The input
// bytes themselves must survive an encode-decode round trip in both forms.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/util/base64.h"

// abort makes the fuzzer record the input as a crash, with the reason printed first.
static void fail(const char *what)
{
    fprintf(stderr, "%s\n", what);
    abort();
}

// Encodes bytes with or without line breaks, checks the text's shape and
// that it decodes back to the bytes; returns the text.
static std::string round_trip(const unsigned char *bytes, int len, bool breaks)
{
    char *text = nullptr;
    int text_len = 0, text_size = 0;
    int rc = breaks ? Base64EncodeEx(bytes, len, &text, &text_len, &text_size)
                    : Base64EncodeEx_OneLine(bytes, len, &text, &text_len, &text_size);
    if (rc != 0)
        fail("bytes that could not be encoded");
    // text_len below text_size keeps the final zero inside the buffer, and strlen matching
    // text_len rules out an early zero byte.
    if (text_len >= text_size || strlen(text) != (size_t)text_len)
        fail("the text does not fit its buffer with a final zero byte");
    // line counts characters since the last CR or LF, so a line of 65 characters fails.
    int line = 0;
    for (int i = 0; i < text_len; i++) {
        bool line_end = text[i] == '\r' || text[i] == '\n';
        if (line_end && !breaks)
            fail("a line break in one-line text");
        line = line_end ? 0 : line + 1;
        if (breaks && line > 64)
            fail("a line longer than 64 characters");
    }
    if (breaks && (text_len < 2 || strcmp(text + text_len - 2, "\r\n") != 0))
        fail("text with line breaks that does not end with CR LF");
    unsigned char *back = nullptr;
    int count = 0, size = 0;
    // The decoded count must equal len, fit the reported size and match byte for byte.
    if (Base64DecodeEx(text, text_len, &back, &count, &size) != 0 || count != len || count > size ||
        memcmp(back, bytes, len) != 0)
        fail("encode-decode changed the bytes");
    Base64FreeBuffer(back);
    std::string out(text, text_len);
    Base64FreeBuffer(text);
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Inputs over 65536 bytes are skipped.
    if (size == 0 || size > 1 << 16)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    // True only when data holds no zero byte, since strlen stops at the first one; the C-string
    // encoders and decoder are compared only then.
    const bool c_string = strlen(text.c_str()) == size;

    std::string lines = round_trip(data, (int)size, true);
    std::string one_line = round_trip(data, (int)size, false);
    if (c_string) {
        char *s = StringToBase64(text.c_str());
        char *o = StringToBase64_OneLine(text.c_str());
        if (!s || !o || lines != s || one_line != o)
            fail("the C-string encoders disagree with the byte encoders");
        Base64FreeBuffer(s);
        Base64FreeBuffer(o);
    }

    unsigned char *bytes = nullptr;
    // Primed with -1, so a failed decode must set count and buf_size to 0 itself to pass the check
    // below.
    int count = -1, buf_size = -1;
    int rc = Base64DecodeEx(text.data(), (int)size, &bytes, &count, &buf_size);
    if (rc != 0 && (bytes || count != 0 || buf_size != 0))
        fail("a failed decode handed out something");
    if (rc == 0) {
        if (count <= 0 || count > buf_size)
            fail("decoded bytes do not fit their buffer");
        round_trip(bytes, count, true);
    }

    unsigned char *plain = nullptr;
    int plain_count = -1;
    // On failure Base64Decode must still hand out a buffer whose first byte is zero, with a count
    // of 0.
    int plain_rc = Base64Decode(text.data(), (int)size, &plain, &plain_count);
    if (plain_rc != rc || !plain || plain_count != (rc == 0 ? count : 0) ||
        (rc == 0 ? memcmp(plain, bytes, count) != 0 : plain[0] != 0))
        fail("Base64Decode and Base64DecodeEx disagree");
    Base64FreeBuffer(plain);

    // The C-string decoder reads up to the first zero byte.
    if (c_string) {
        char *s = Base64ToString(text.c_str());
        // On success the decoded bytes are followed by a zero byte in the returned string.
        if (!s || (rc == 0 ? memcmp(s, bytes, count) != 0 || s[count] != 0 : s[0] != 0))
            fail("Base64ToString and Base64DecodeEx disagree");
        Base64FreeBuffer(s);
    }
    Base64FreeBuffer(bytes);
    return 0;
}
