/*
 * Turns digest bytes into dictionary words. Each 8-byte group gives 64 bits plus a 2-bit checksum,
 * cut into six 11-bit indexes into fwhash__words, and the words are written blank-separated.
 * hv_fingerprint first takes a SHA-1 digest and then passes it through the same path.
 */
#include "crypto/util/english.h"

#include <cstdint>
#include <cstring>

#include "base/debug/debug_gate.h"
#include "base/util/secret_bytes.h"
#include "crypto/md/hv_md.h"
#include "crypto/util/internal/english_words.h"

#define ENGLISH_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

// The room one group of six words (at most 29 characters) and its separator
// take in the caller's text.
static const int group_room = 33;
// This is three started 8-byte groups of 33 characters each, since a 20-byte SHA-1 digest needs
// 99.
static const int fingerprint_room = 99;

void fwhash__group_words(const unsigned char *bytes, unsigned words[6])
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = v << 8 | bytes[i];
    unsigned checksum = 0;
    for (int shift = 0; shift < 64; shift += 2)
        checksum += static_cast<unsigned>(v >> shift) & 3;
    // Words 0 to 4 take bits 63..53 down to 19..9. Word 5 takes the low 9 bits and the checksum's
    // 2 bits. Example: eight 0xff bytes give a checksum of 96, so words 0 to 4 are 2047 and word 5
    // is 2044.
    for (int k = 0; k < 5; ++k)
        words[k] = static_cast<unsigned>(v >> (53 - 11 * k)) & 0x7ff;
    words[5] = (static_cast<unsigned>(v & 0x1ff) << 2) | (checksum & 3);
}

int fwhash__hash_words(const char *who, const unsigned char *hash, int hash_len, char *out, int out_len)
{
    if (!hash || !out || hash_len <= 0) {
        ENGLISH_DEBUG("%s: no hash or str", who);
        return -1;
    }
    // Room is counted for every started group, though only full groups are written. For example,
    // 20 bytes need 3 × 33 = 99 characters and produce twelve words.
    if (out_len / group_room < (hash_len + 7) / 8) {
        ENGLISH_DEBUG("%s: eng_len too short", who);
        return -1;
    }
    if (hash_len < 8) {
        ENGLISH_DEBUG("%s: hash_len < 8", who);
        return -1;
    }
    size_t used = 0;
    for (int group = 0; group + 8 <= hash_len; group += 8) {
        unsigned words[6];
        fwhash__group_words(hash + group, words);
        for (unsigned word : words) {
            if (used > 0)
                out[used++] = ' ';
            size_t n = strlen(fwhash__words[word]);
            memcpy(out + used, fwhash__words[word], n);
            used += n;
        }
    }
    out[used] = '\0';
    return 0;
}

int fwhash2english(const unsigned char *hash, int hash_len, char *out, int out_len)
{
    return fwhash__hash_words("fwhash2english", hash, hash_len, out, out_len);
}

int hv_fingerprint(const unsigned char *buf, int len, char *out, int out_len)
{
    static const char who[] = "hv_fingerprint";
    if (!buf || !out || len < 0) {
        ENGLISH_DEBUG("%s: bad input. buf=(%p) fp_eng=(%p)", who, static_cast<const void *>(buf),
                      static_cast<void *>(out));
        return -1;
    }
    if (out_len < fingerprint_room) {
        ENGLISH_DEBUG("%s: fp_eng too short. fp_englen=%d. must be at least %d", who, out_len,
                      fingerprint_room);
        return -1;
    }
    hvSecretArray<20> digest;
    if (hv_md_hashbuf(buf, static_cast<unsigned>(len), digest.data(), digest.size(), FW_MD_SHA1) !=
        static_cast<int>(digest.size())) {
        ENGLISH_DEBUG("%s: the digest failed", who);
        return -1;
    }
    return fwhash2english(digest.data(), static_cast<int>(digest.size()), out, out_len);
}
