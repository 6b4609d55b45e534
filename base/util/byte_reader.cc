// The bounded reader's takes that check what they take: a text and a
// length-prefixed field.
#include "base/util/byte_reader.h"

int hvreader_take_text(hvByteReader *r, size_t n, const char **text)
{
    if (!r || n < 1 || r->left < n)
        return -1;
    if (memchr(r->at, '\0', n) != r->at + n - 1)
        return -1;
    const unsigned char *at;
    hvreader_take_bytes(r, n, &at);
    *text = reinterpret_cast<const char *>(at);
    return 0;
}

int hvreader_take_field_be(hvByteReader *r, size_t width, const unsigned char **at, size_t *n)
{
    if (!r || width < 1 || width > 4)
        return -1;
    // Read on a copy, so that a length that does not fit leaves the reader
    // before the length too.
    hvByteReader field = *r;
    const unsigned char *b;
    if (hvreader_take_bytes(&field, width, &b) < 0)
        return -1;
    size_t len = 0;
    for (size_t i = 0; i < width; ++i)
        len = len << 8 | b[i];
    if (hvreader_take_bytes(&field, len, at) < 0)
        return -1;
    *n = len;
    *r = field;
    return 0;
}
