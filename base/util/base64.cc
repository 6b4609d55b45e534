// Base64 coder.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "base/util/base64.h"

static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Characters of text per line when lines are broken.
constexpr int LINE_CHARS = 64;

// Room for the text of len bytes with its line breaks and a final zero byte.
static int64_t encode_size(int64_t len)
{
    int64_t q = len * 4 / 3;
    return q + q / 32 + 10;
}

// Writes the text of len bytes into buf; returns its length.
static int Base64Encode_Core(const unsigned char *in, int len, char *buf, bool breaks)
{
    int o = 0;
    int line = 0;
    int i = 0;
    for (; i + 3 <= len; i += 3) {
        uint32_t v = (uint32_t)in[i] << 16 | (uint32_t)in[i + 1] << 8 | in[i + 2];
        buf[o++] = alphabet[v >> 18];
        buf[o++] = alphabet[(v >> 12) & 63];
        buf[o++] = alphabet[(v >> 6) & 63];
        buf[o++] = alphabet[v & 63];
        line += 4;
        if (breaks && line == LINE_CHARS) {
            buf[o++] = '\r';
            buf[o++] = '\n';
            line = 0;
        }
    }
    int rest = len - i;
    if (rest > 0) {
        uint32_t v = (uint32_t)in[i] << 16 | (rest == 2 ? (uint32_t)in[i + 1] << 8 : 0);
        buf[o++] = alphabet[v >> 18];
        buf[o++] = alphabet[(v >> 12) & 63];
        buf[o++] = rest == 2 ? alphabet[(v >> 6) & 63] : '=';
        buf[o++] = '=';
        line += 4;
    }
    if (breaks && line > 0) {
        buf[o++] = '\r';
        buf[o++] = '\n';
    }
    buf[o] = '\0';
    return o;
}

static int encode(const unsigned char *bytes, int len, char **text, int *text_len, int *buf_size, bool breaks)
{
    *text = nullptr;
    *text_len = 0;
    if (buf_size)
        *buf_size = 0;
    if (!bytes || len <= 0)
        return -1;
    int64_t size = encode_size(len);
    if (size > INT_MAX)
        return -1;
    char *buf = static_cast<char *>(calloc(1, (size_t)size));
    if (!buf)
        return -1;
    *text = buf;
    *text_len = Base64Encode_Core(bytes, len, buf, breaks);
    if (buf_size)
        *buf_size = (int)size;
    return 0;
}

int Base64EncodeEx(const unsigned char *bytes, int len, char **text, int *text_len, int *buf_size)
{
    return encode(bytes, len, text, text_len, buf_size, true);
}

int Base64EncodeEx_OneLine(const unsigned char *bytes, int len, char **text, int *text_len, int *buf_size)
{
    return encode(bytes, len, text, text_len, buf_size, false);
}

// The failing plain forms still hand out a text the caller can print and free.
static int encode_or_empty(const unsigned char *bytes, int len, char **text, int *text_len, bool breaks)
{
    if (encode(bytes, len, text, text_len, nullptr, breaks) == 0)
        return 0;
    *text = static_cast<char *>(calloc(1, 1));
    return -1;
}

int Base64Encode(const unsigned char *bytes, int len, char **text, int *text_len)
{
    return encode_or_empty(bytes, len, text, text_len, true);
}

int Base64Encode_OneLine(const unsigned char *bytes, int len, char **text, int *text_len)
{
    return encode_or_empty(bytes, len, text, text_len, false);
}

// The value of an alphabet character; -1 for anything else, "=" included.
static int value_of(char c)
{
    const char *p = c ? strchr(alphabet, c) : nullptr;
    return p ? (int)(p - alphabet) : -1;
}

static int not_base64()
{
    TD_DEBUG_LINE(0, "_decode: input is not base64\n");
    return -1;
}

// Decodes text into buf (room for len * 3 / 4 bytes); the byte count or -1.
// A group of four characters carries three bytes, two when it ends in one
// "=" ("xxx=") and one when it ends in two ("xx=="); "=" stands nowhere
// else, and a shorter group at the end of the text is refused rather than
// dropped, so no text decodes to fewer bytes than it holds.
static int decode_core(const char *text, int len, unsigned char *buf)
{
    char group[4];
    int n = 0;
    int o = 0;
    for (int i = 0; i < len; i++) {
        if (text[i] == '\r' || text[i] == '\n')
            continue;
        group[n++] = text[i];
        if (n < 4)
            continue;
        n = 0;
        int used = group[2] == '=' ? 2 : group[3] == '=' ? 3 : 4;
        if (used == 2 && group[3] != '=')
            return not_base64();
        int v[4] = {0, 0, 0, 0};
        for (int k = 0; k < used; k++) {
            v[k] = value_of(group[k]);
            if (v[k] < 0)
                return not_base64();
        }
        buf[o++] = (unsigned char)(v[0] << 2 | v[1] >> 4);
        if (used > 2)
            buf[o++] = (unsigned char)(v[1] << 4 | v[2] >> 2);
        if (used > 3)
            buf[o++] = (unsigned char)(v[2] << 6 | v[3]);
    }
    if (n != 0)
        return not_base64();
    return o;
}

int Base64DecodeEx(const char *text, int len, unsigned char **bytes, int *count, int *buf_size)
{
    *bytes = nullptr;
    *count = 0;
    if (buf_size)
        *buf_size = 0;
    if (!text || len <= 0)
        return -1;
    int size = len / 4 * 3 + (len % 4) * 3 / 4 + 4;
    unsigned char *buf = static_cast<unsigned char *>(calloc(1, (size_t)size));
    if (!buf)
        return -1;
    int n = decode_core(text, len, buf);
    if (n <= 0) {
        free(buf);
        return -1;
    }
    *bytes = buf;
    *count = n;
    if (buf_size)
        *buf_size = size;
    return 0;
}

int Base64Decode(const char *text, int len, unsigned char **bytes, int *count)
{
    if (Base64DecodeEx(text, len, bytes, count, nullptr) == 0)
        return 0;
    *bytes = static_cast<unsigned char *>(calloc(1, 1));
    return -1;
}

static char *string_to_base64(const char *s, bool breaks)
{
    size_t len = s ? strlen(s) : 0;
    if (len >= INT_MAX / 2)
        return nullptr;
    char *buf = static_cast<char *>(calloc(1, (size_t)encode_size((int64_t)len + 1)));
    if (buf)
        Base64Encode_Core(reinterpret_cast<const unsigned char *>(s ? s : ""), (int)len, buf, breaks);
    return buf;
}

char *StringToBase64(const char *s)
{
    return string_to_base64(s, true);
}
char *StringToBase64_OneLine(const char *s)
{
    return string_to_base64(s, false);
}

char *Base64ToString(const char *s)
{
    size_t len = s ? strlen(s) : 0;
    if (len >= INT_MAX / 4)
        return nullptr;
    char *buf = static_cast<char *>(calloc(1, (3 * len + 3) / 4 + 4));
    if (!buf)
        return nullptr;
    int n = decode_core(s ? s : "", (int)len, reinterpret_cast<unsigned char *>(buf));
    buf[n < 0 ? 0 : n] = '\0';
    return buf;
}

void Base64FreeBuffer(void *buf)
{
    free(buf);
}
void Base64FreeBufferEx(void *buf)
{
    free(buf);
}
