/*
 * Parses IPv4 and IPv6 text into network-order bytes and prints such bytes back as text.
 * hv_inet_pton and hv_inet_pton_ex choose the parser by family. The IPv6 parser hands a trailing
 * dotted quad to the IPv4 parser. Each parser builds its result in a scratch array and writes out
 * only on success, and hv_inet_ntop formats into a local buffer and copies out only when the whole
 * text fits.
 */
#include "runtime/net/addr_pton.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include <sys/socket.h>

#include "base/util/strutil.h"

// Reads a dotted IPv4 text of at most max characters; the four bytes are
// written only when the whole text is exactly four octets of 0-255.
static int pton4(const char *text, size_t max, uint8_t *out)
{
    uint8_t tmp[4] = {0, 0, 0, 0};
    int octets = 0;
    bool in_octet = false;
    unsigned value = 0;

    // Stops at max characters or the terminator. Any character other than a digit, or a dot that
    // follows a digit, fails, so '1..2' and '.1' are refused.
    for (size_t i = 0; i < max && text[i] != '\0'; ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            // Digits accumulate in decimal, so '010' reads as 10. The byte is rewritten after
            // every digit, and the 255 check stops '256' at its last digit.
            value = value * 10 + unsigned(c - '0');
            if (value > 255)
                return 0;
            if (!in_octet) {
                if (++octets > 4)
                    return 0;
                in_octet = true;
            }
            tmp[octets - 1] = uint8_t(value);
        } else if (c == '.' && in_octet) {
            // A dot after the fourth octet fails, which refuses both '1.2.3.4.5' and '1.2.3.4.'.
            if (octets == 4)
                return 0;
            in_octet = false;
            value = 0;
        } else {
            return 0;
        }
    }
    if (octets < 4)
        return 0;
    std::memcpy(out, tmp, 4);
    return 1;
}

int hv_inet_pton6(const char *text, size_t max, void *out)
{
    uint8_t tmp[16] = {};
    size_t filled = 0;
    long gap = -1;
    size_t i = 0;
    auto at = [&](size_t k) { return k < max ? text[k] : '\0'; };

    // A leading colon is accepted only as the start of '::'. Skipping just the first one lets the
    // second record the gap at byte 0, as in '::1'.
    if (at(0) == ':') {
        if (at(1) != ':')
            return 0;
        i = 1;
    }
    size_t token = i;
    bool in_group = false;
    unsigned value = 0;
    for (; at(i) != '\0'; ++i) {
        char c = text[i];
        int digit = new_get_hexval(static_cast<unsigned char>(c));
        if (digit >= 0) {
            value = (value << 4) | unsigned(digit);
            if (value > 0xffff)
                return 0;
            in_group = true;
            continue;
        }
        if (c == ':') {
            token = i + 1;
            // A colon with no group before it marks the '::' gap at the current byte count. A
            // second gap, as in '1::2::3', fails.
            if (!in_group) {
                if (gap >= 0)
                    return 0;
                gap = long(filled);
                continue;
            }
            if (at(i + 1) == '\0' || filled + 2 > 16)
                return 0;
            tmp[filled++] = uint8_t(value >> 8);
            tmp[filled++] = uint8_t(value);
            in_group = false;
            value = 0;
            continue;
        }
        if (c == '.' && filled + 4 <= 16 && pton4(text + token, max - token, tmp + filled)) {
            filled += 4;
            in_group = false;
            break;
        }
        return 0;
    }
    if (in_group) {
        if (filled + 2 > 16)
            return 0;
        tmp[filled++] = uint8_t(value >> 8);
        tmp[filled++] = uint8_t(value);
    }
    // Moves the bytes after the gap to the end and zero-fills the gap. For '::1', gap is 0 and
    // filled is 2: the two bytes move to 14..15 and bytes 0..13 become zero.
    if (gap >= 0) {
        if (filled == 16)
            return 0;
        size_t tail = filled - size_t(gap);
        std::memmove(tmp + 16 - tail, tmp + gap, tail);
        std::memset(tmp + gap, 0, 16 - tail - size_t(gap));
        filled = 16;
    }
    if (filled != 16)
        return 0;
    std::memcpy(out, tmp, 16);
    return 1;
}

int hv_inet_pton_ex(int family, const char *text, size_t max_chars, void *out)
{
    if ((family == AF_INET || family == AF_INET6) && (text == nullptr || out == nullptr))
        return 0;
    if (family == AF_INET)
        return pton4(text, max_chars, static_cast<uint8_t *>(out));
    if (family == AF_INET6)
        return hv_inet_pton6(text, max_chars, out);
    return -1;
}

int hv_inet_pton(int family, const char *text, void *out)
{
    return hv_inet_pton_ex(family, text, SIZE_MAX, out);
}

static size_t ntop4(const uint8_t *a, char *text, size_t size)
{
    return size_t(std::snprintf(text, size, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]));
}

// Writes the IPv6 text: the longest run of two or more zero groups (the
// first on a tie) becomes "::", and the v4-compatible and v4-mapped forms
// keep their last four bytes in dotted form.
static size_t ntop6(const uint8_t *a, char *text)
{
    unsigned groups[8];
    for (int g = 0; g < 8; ++g)
        groups[g] = unsigned(a[2 * g]) << 8 | a[2 * g + 1];

    int best = -1, best_len = 0;
    for (int g = 0; g < 8;) {
        if (groups[g] != 0) {
            ++g;
            continue;
        }
        int start = g;
        while (g < 8 && groups[g] == 0)
            ++g;
        if (g - start > best_len) {
            best = start;
            best_len = g - start;
        }
    }
    if (best_len < 2)
        best = -1;
    // Dotted form is used when the zero run is the first six groups, or the first five with ffff
    // next. For example, 0:0:0:0:0:ffff:102:304 prints as ::ffff:1.2.3.4.
    bool dotted = best == 0 && (best_len == 6 || (best_len == 5 && groups[5] == 0xffff));

    char *p = text;
    for (int g = 0; g < 8; ++g) {
        if (best >= 0 && g >= best && g < best + best_len) {
            if (g == best)
                *p++ = ':';
            continue;
        }
        if (g != 0)
            *p++ = ':';
        if (dotted && g == 6) {
            p += ntop4(a + 12, p, 16);
            break;
        }
        p += std::sprintf(p, "%x", groups[g]);
    }
    // A run that ends the address needs a second colon: 1:0:0:0:0:0:0:0 prints as '1::', and all
    // zeros print as '::'.
    if (best >= 0 && best + best_len == 8)
        *p++ = ':';
    *p = '\0';
    return size_t(p - text);
}

char *hv_inet_ntop(int family, const void *addr, char *buf, size_t size)
{
    char text[64];
    size_t len;
    if (family == AF_INET)
        len = ntop4(static_cast<const uint8_t *>(addr), text, sizeof text);
    else if (family == AF_INET6)
        len = ntop6(static_cast<const uint8_t *>(addr), text);
    else
        return nullptr;
    if (buf == nullptr || len + 1 > size)
        return nullptr;
    std::memcpy(buf, text, len + 1);
    return buf;
}
