// Digests shown as words of the RFC 2289 dictionary, six words for each
// 8 bytes, as people read fingerprints aloud.
#pragma once

// Every full 8 bytes of hash as six words, groups separated by a blank, into
// out; out_len must give 33 characters to every started 8 bytes. 0, or -1
// (with a debug line) for missing arguments, a short text or fewer than 8
// bytes.
int fwhash2english(const unsigned char *hash, int hash_len, char *out, int out_len);

// The SHA-1 digest of len bytes as twelve words (its last 4 bytes are not
// shown); out_len at least 99. 0 or -1.
int hv_fingerprint(const unsigned char *buf, int len, char *out, int out_len);
