// The bounded reader's takes that check what they take: a text, a
// length-prefixed field and a DER value.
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

int hvreader_take_der(hvByteReader *r, uint8_t tag, const unsigned char **content, size_t *n)
{
    if (!r || (tag & 0x1f) == 0x1f)
        return -1;
    hvByteReader value = *r;
    uint8_t identifier, first;
    if (hvreader_take_u8(&value, &identifier) < 0 || identifier != tag ||
        hvreader_take_u8(&value, &first) < 0)
        return -1;
    size_t len = first;
    if (first & 0x80) {
        // The long form: 0x80 alone is the indefinite length, which DER
        // has not, and a leading zero octet or a length below 128 would not
        // be the shortest form.
        size_t octets = first & 0x7f;
        const unsigned char *b;
        if (octets < 1 || octets > 4 || hvreader_take_bytes(&value, octets, &b) < 0 || b[0] == 0)
            return -1;
        len = 0;
        for (size_t i = 0; i < octets; ++i)
            len = len << 8 | b[i];
        if (len < 0x80)
            return -1;
    }
    if (hvreader_take_bytes(&value, len, content) < 0)
        return -1;
    *n = len;
    *r = value;
    return 0;
}
