#include "crypto/util/six_words.h"

#include <cctype>
#include <cstdint>
#include <cstring>

#include "crypto/util/internal/english_words.h"

namespace {

// Characters of a text etob reads at most.
constexpr size_t text_read_max = 36;
// The dictionary holds the words of one to three letters first, then those
// of four, each part in order.
constexpr int short_words_end = 571;
constexpr int dictionary_size = 2048;

// The word's index in the part of the dictionary its length selects, or -1.
int find_word(const char *word, size_t len)
{
    int low = len < 4 ? 0 : short_words_end;
    int high = len < 4 ? short_words_end - 1 : dictionary_size - 1;
    while (low <= high) {
        const int mid = low + (high - low) / 2;
        const int cmp = strcmp(word, fwhash__words[mid]);
        if (cmp == 0)
            return mid;
        if (cmp < 0)
            high = mid - 1;
        else
            low = mid + 1;
    }
    return -1;
}

// Upper case, with the digits people type for the letters they resemble.
char standard_letter(char c)
{
    switch (c) {
    case '0':
        return 'O';
    case '1':
        return 'L';
    case '5':
        return 'S';
    default:
        return static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

char *btoe(char *out, const unsigned char *in)
{
    if (!out || !in)
        return nullptr;
    unsigned words[6];
    fwhash__group_words(in, words);
    size_t used = 0;
    for (int k = 0; k < 6; ++k) {
        if (k > 0)
            out[used++] = ' ';
        const size_t n = strlen(fwhash__words[words[k]]);
        memcpy(out + used, fwhash__words[words[k]], n);
        used += n;
    }
    out[used] = '\0';
    return out;
}

int etob(unsigned char *out, const char *text)
{
    if (!text || !out)
        return -1;
    const size_t text_len = strnlen(text, text_read_max);
    uint64_t value = 0;
    unsigned last_bits = 0; // the 11 bits of the sixth word
    size_t pos = 0;
    for (int k = 0; k < 6; ++k) {
        while (pos < text_len && is_blank(text[pos]))
            ++pos;
        char word[5];
        size_t len = 0;
        while (pos < text_len && !is_blank(text[pos])) {
            if (len == 4)
                return -1;
            word[len++] = standard_letter(text[pos++]);
        }
        if (len == 0)
            return -1;
        word[len] = '\0';
        const int index = find_word(word, len);
        if (index < 0)
            return 0;
        if (k < 5)
            value = value << 11 | static_cast<unsigned>(index);
        else
            last_bits = static_cast<unsigned>(index);
    }
    while (pos < text_len && is_blank(text[pos]))
        ++pos;
    if (pos < text_len)
        return 0;
    // 55 bits from five words, 9 more from the sixth; its last 2 bits are
    // the checksum of the 64.
    value = value << 9 | last_bits >> 2;
    unsigned checksum = 0;
    for (int shift = 0; shift < 64; shift += 2)
        checksum += static_cast<unsigned>(value >> shift) & 3;
    if ((checksum & 3) != (last_bits & 3))
        return -2;
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<unsigned char>(value & 0xff);
        value >>= 8;
    }
    return 1;
}

char *put8(char *out, const unsigned char *in)
{
    if (!out || !in)
        return nullptr;
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < 8; ++i) {
        out[2 * i] = digits[in[i] >> 4];
        out[2 * i + 1] = digits[in[i] & 0xf];
    }
    out[16] = '\0';
    return out;
}

int hashToEng(const unsigned char *hash, int hash_len, char *out, int out_size)
{
    return fwhash__hash_words("hashToEng", hash, hash_len, out, out_size);
}
