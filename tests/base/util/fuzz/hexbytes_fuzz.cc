// Reads arbitrary text as a hexadecimal byte string (last byte first) with
// both readers; writes the input bytes as such a string and reads them back.
// The first input byte gives the number of bytes to read.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/debug/debug.h"
#include "base/util/strutil.h"
#include "support/fuzz_quiet.h"

static void fail(const char *what)
{
    fprintf(stderr, "%s\n", what);
    abort();
}

// The digits of every character, checked against each other.
static void check_digits(const std::string &text)
{
    for (unsigned char c : text) {
        int any = new_get_hexval(c), lower = get_hexval(c);
        if ((any >= 0) != (is_hex(c) != 0) || (lower >= 0 && lower != any) ||
            (any >= 0 && lower < 0 && !isupper(c)))
            fail("the digit readers disagree");
    }
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char v = 0;
        int rc = str_to_bin(text.c_str() + i, &v);
        int hi = new_get_hexval((unsigned char)text[i]);
        int lo = i + 1 < text.size() ? new_get_hexval((unsigned char)text[i + 1]) : -1;
        int want = hi < 0 ? -1 : lo < 0 ? 1 : 2;
        if (rc != want || (rc == 1 && v != hi) || (rc == 2 && v != (hi << 4 | lo)))
            fail("str_to_bin read a pair wrongly");
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The old reader scans the rest of the text for every pair; longer
    // inputs only slow the run down.
    if (size == 0 || size > 1024)
        return 0;
    // The debug line for a pair that cannot be read is built but not shown.
    fw_set_dbgerrorfunc(quiet, nullptr);
    dodebugprt = 1;
    const int count = data[0] % 64;
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    check_digits(text);

    // Exactly count bytes of room, so that a write past them is caught.
    std::vector<unsigned char> a(count), b(count);
    string_to_bytes(text.c_str(), a.data(), count);
    old_string_to_bytes(text.c_str(), b.data(), count);
    size_t digits = 0;
    while (digits < text.size() && is_hex((unsigned char)text[digits]))
        digits++;
    if (digits >= (size_t)count * 2) {
        if (a != b)
            fail("the two readers disagree on hexadecimal text");
        std::vector<char> out(count * 2 + 1);
        bytes_to_string(a.data(), out.data(), count);
        for (int i = 0; i < count * 2; i++)
            if (out[i] != tolower((unsigned char)text[i]))
                fail("bytes read from hexadecimal text are written back differently");
    }

    // A text of at most 16 digits read as one number.
    if (digits > 0 && digits <= 16 && digits == text.size()) {
        uint64_t v = 0;
        for (unsigned char c : text)
            v = v << 4 | (uint64_t)new_get_hexval(c);
        if (hv_hex_strtoui64(text.c_str()) != v || atox(text.c_str()) != v)
            fail("a hexadecimal number read wrongly");
    }

    // Every byte string written reads back to the same bytes.
    const int n = (int)size - 1;
    if (n == 0)
        return 0;
    std::vector<char> written(n * 2 + 1);
    bytes_to_string(data + 1, written.data(), n);
    if (strlen(written.data()) != (size_t)n * 2)
        fail("the written text has the wrong length");
    std::vector<unsigned char> back(n), old_back(n);
    string_to_bytes(written.data(), back.data(), n);
    old_string_to_bytes(written.data(), old_back.data(), n);
    if (memcmp(back.data(), data + 1, n) != 0 || memcmp(old_back.data(), data + 1, n) != 0)
        fail("a written byte string reads back differently");
    return 0;
}
