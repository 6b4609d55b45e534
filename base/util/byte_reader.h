// hvByteReader: the one bounded reader for bytes that come from a peer, a
// file or another process. Every take checks what remains before it moves:
// a length, whatever its source, is compared with what remains (unsigned,
// so no length can wrap the comparison) before a byte is taken, and a take
// that fails returns -1 and leaves the reader as it was, so a caller may
// try a smaller take or report where the input stopped. A decoder never
// does its own arithmetic on the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct hvByteReader {
    const unsigned char *at;
    size_t left;
};

// A reader over len bytes at data; a null input reads as nothing. The
// reader and its fixed-size takes are inline: the datagram codec takes
// every item of every record through them.
inline hvByteReader hvreader_over(const void *data, size_t len)
{
    if (!data)
        return hvByteReader{nullptr, 0};
    return hvByteReader{static_cast<const unsigned char *>(data), len};
}

// The same for a length counted in an int, as handlers and buffers count
// them: a negative length reads as nothing.
inline hvByteReader hvreader_over_int(const void *data, int len)
{
    return hvreader_over(data, len > 0 ? size_t(len) : 0);
}

// Each take returns 0 and moves past what it took, or -1 and leaves the
// reader unchanged when too few bytes remain.

// The next n bytes, in place.
inline int hvreader_take_bytes(hvByteReader *r, size_t n, const unsigned char **at)
{
    if (!r || r->left < n)
        return -1;
    *at = r->at;
    r->at += n;
    r->left -= n;
    return 0;
}

inline int hvreader_take_u8(hvByteReader *r, uint8_t *value)
{
    const unsigned char *b;
    if (hvreader_take_bytes(r, 1, &b) < 0)
        return -1;
    *value = b[0];
    return 0;
}

// Numbers sent most significant byte first.
inline int hvreader_take_be16(hvByteReader *r, uint16_t *value)
{
    const unsigned char *b;
    if (hvreader_take_bytes(r, 2, &b) < 0)
        return -1;
    *value = uint16_t(b[0] << 8 | b[1]);
    return 0;
}

// The four bytes at b as a number sent most significant byte first.
inline uint32_t hvreader__be32_at(const unsigned char *b)
{
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

inline int hvreader_take_be32(hvByteReader *r, uint32_t *value)
{
    const unsigned char *b;
    if (hvreader_take_bytes(r, 4, &b) < 0)
        return -1;
    *value = hvreader__be32_at(b);
    return 0;
}

inline int hvreader_take_be64(hvByteReader *r, uint64_t *value)
{
    const unsigned char *b;
    if (hvreader_take_bytes(r, 8, &b) < 0)
        return -1;
    *value = uint64_t(hvreader__be32_at(b)) << 32 | hvreader__be32_at(b + 4);
    return 0;
}

// A number sent least significant byte first.
inline int hvreader_take_le32(hvByteReader *r, uint32_t *value)
{
    const unsigned char *b;
    if (hvreader_take_bytes(r, 4, &b) < 0)
        return -1;
    *value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return 0;
}

// Numbers in the host's byte order, as records passed between processes of
// one host hold them; also bytes kept as sent (an address in network order).
inline int hvreader_take_host16(hvByteReader *r, uint16_t *value)
{
    const unsigned char *b;
    if (hvreader_take_bytes(r, sizeof *value, &b) < 0)
        return -1;
    memcpy(value, b, sizeof *value);
    return 0;
}

inline int hvreader_take_host32(hvByteReader *r, uint32_t *value)
{
    const unsigned char *b;
    if (hvreader_take_bytes(r, sizeof *value, &b) < 0)
        return -1;
    memcpy(value, b, sizeof *value);
    return 0;
}

// The next n bytes as one text: its characters and a single NUL, the last
// byte. A NUL inside would make the text that C calls see shorter than the
// one sent, and the rest would go unchecked; n = 0 holds no text.
int hvreader_take_text(hvByteReader *r, size_t n, const char **text);

// A field: a length of width bytes (1 to 4), most significant first, then
// that many bytes; both are taken, or neither. at receives the field's
// bytes and n its length.
int hvreader_take_field_be(hvByteReader *r, size_t width, const unsigned char **at, size_t *n);

// One DER value whose identifier octet is tag (a tag number below 31):
// the identifier, a definite length in its shortest form (at most four
// length octets) and that many content bytes; all are taken, or none.
// content receives the contents and n their length.
int hvreader_take_der(hvByteReader *r, uint8_t tag, const unsigned char **content, size_t *n);

// Whether every byte has been taken.
inline bool hvreader_done(const hvByteReader *r)
{
    return r && r->left == 0;
}
