// The dictionary of the six-word form of 64-bit values, and the coding the
// calls of english.h and six_words.h share.
#pragma once

extern const char *const fwhash__words[2048];

// The 11-bit numbers of one 8-byte group: its 64 bits, most significant
// first, then a 2-bit checksum, the sum of the 32 bit pairs modulo 4.
void fwhash__group_words(const unsigned char *bytes, unsigned words[6]);

// Every full 8 bytes of hash as six words, groups separated by a blank, into
// out; out_len must give 33 characters to every started 8 bytes. 0, or -1
// with a debug line that names who.
int fwhash__hash_words(const char *who, const unsigned char *hash, int hash_len, char *out, int out_len);
