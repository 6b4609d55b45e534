/*
 * Converts bytes to Base64 and back. Encoding is handed to EVP_EncodeBlock. Decoding is done by
 * hand so it can skip a PEM header line, line breaks, and trailing blanks or dashes. The decoder
 * reads four-character groups, turns each into three bytes, and subtracts the padding of the last
 * group read.
 */
#include "crypto/util/b64.h"

#include <openssl/evp.h>

static bool is_b64(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
}

// "=" decodes as 0.
static unsigned b64_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned>(c - 'A');
    if (c >= 'a' && c <= 'z')
        return static_cast<unsigned>(c - 'a' + 26);
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0' + 52);
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return 0;
}

static bool is_trailer(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '-';
}

int Bin2B64(char *out, const unsigned char *bytes, int count)
{
    if (!out)
        return 0;
    if (!bytes || count <= 0) {
        out[0] = '\0';
        return 0;
    }
    return EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out), bytes, count);
}

int B642Bin(unsigned char *out, const char *text, int len)
{
    if (!out || !text || len <= 0)
        return 0;
    int pos = 0;
    int end = len;
    while (pos < end && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;
    if (pos < end && text[pos] == '-') {
        while (pos < end && text[pos] != '\n')
            ++pos;
        if (pos < end)
            ++pos;
    }
    // Trailing blanks, line ends and dashes are trimmed, but never below four characters, so a
    // short body is kept whole.
    while (end - pos > 3 && is_trailer(text[end - 1]))
        --end;
    if (pos >= end || text[pos] == '-')
        return 0;
    int count = 0;
    int padding = 0;
    while (end - pos >= 4 && text[pos] != '-') {
        const char *g = text + pos;
        if (!is_b64(g[0]) || !is_b64(g[1]) || !is_b64(g[2]) || !is_b64(g[3])) {
            // A line break or other stray character inside the body.
            ++pos;
            continue;
        }
        // Example: "TWFu" gives 19, 22, 5 and 46, so v is 0x4D616E and the bytes are 'M', 'a',
        // 'n'.
        unsigned v = b64_value(g[0]) << 18 | b64_value(g[1]) << 12 | b64_value(g[2]) << 6 | b64_value(g[3]);
        out[count] = static_cast<unsigned char>(v >> 16);
        out[count + 1] = static_cast<unsigned char>(v >> 8);
        out[count + 2] = static_cast<unsigned char>(v);
        count += 3;
        // The "=" of the last group, not its zero bytes, say how many bytes
        // it lacks: a body may well end in a zero byte.
        padding = g[3] == '=' ? (g[2] == '=' ? 2 : 1) : 0;
        pos += 4;
    }
    // For "TQ==", three bytes are written but 1 is returned.
    return count - padding;
}
