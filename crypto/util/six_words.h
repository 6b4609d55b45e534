// 64-bit values as six words of the RFC 2289 dictionary and back, as one-
// time passwords and fingerprints are read aloud, and their hexadecimal form.
#pragma once

// Room for the text of btoe: six words of at most four letters, five blanks
// and the NUL.
constexpr int SIX_WORDS_TEXT_MAX = 30;

// The 8 bytes as six upper-case words separated by blanks, into out
// (SIX_WORDS_TEXT_MAX bytes); out, or null without out or bytes.
char *btoe(char *out, const unsigned char *in);

// The 8 bytes of a six-word text (blank-separated, any case, digits 0, 1
// and 5 read as O, L and S; at most 36 characters read). 1 when valid; 0
// for a word not in the dictionary or a seventh word; -1 for a null text,
// fewer than six words or a word of more than four characters; -2 for a
// wrong checksum. out is written only when the result is 1.
int etob(unsigned char *out, const char *text);

// The 8 bytes as 16 upper-case hexadecimal digits and a NUL (17 bytes);
// out, or null without out or bytes.
char *put8(char *out, const unsigned char *in);

// Every full 8 bytes of the digest as six words, groups separated by a
// blank, into out; out_size / 33 must be at least the number of started
// 8-byte groups (a 20-byte digest needs 99). 0, or -1 with a debug line for
// missing arguments, a short text or fewer than 8 bytes.
int hashToEng(const unsigned char *hash, int hash_len, char *out, int out_size);
