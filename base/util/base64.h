// Base64 (standard alphabet, "=" padding), optionally in lines of 64
// characters each ended by CR LF as PEM text needs. Every buffer handed out
// is zero-filled and freed with Base64FreeBuffer.
#pragma once

// 0 with a new text; -1 with null/0 outputs for empty input or no memory.
int Base64EncodeEx(const unsigned char *bytes, int len, char **text, int *text_len, int *buf_size);
int Base64EncodeEx_OneLine(const unsigned char *bytes, int len, char **text, int *text_len, int *buf_size);
// As the Ex forms, but a failure still gives a new empty text.
int Base64Encode(const unsigned char *bytes, int len, char **text, int *text_len);
int Base64Encode_OneLine(const unsigned char *bytes, int len, char **text, int *text_len);

// Skips CR and LF; anything else outside the alphabet fails, and so do "="
// anywhere but the end of a group of four and a shorter group at the end. 0 with new
// bytes; -1 with null/0 outputs when the text is not Base64, decodes to
// nothing or memory runs out.
int Base64DecodeEx(const char *text, int len, unsigned char **bytes, int *count, int *buf_size);
// As Base64DecodeEx, but a failure still gives a new one-byte buffer.
int Base64Decode(const char *text, int len, unsigned char **bytes, int *count);

// The text of a C string's characters, with a final zero byte.
char *StringToBase64(const char *s);
char *StringToBase64_OneLine(const char *s);
// The decoded bytes of a text followed by a zero byte; an empty text when the
// input is not Base64.
char *Base64ToString(const char *s);

void Base64FreeBuffer(void *buf);
void Base64FreeBufferEx(void *buf);
