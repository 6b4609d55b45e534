// Base64 of key and certificate bytes: a plain encoder and a tolerant
// decoder of Base64 text and PEM bodies.
#pragma once

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks) of count
// bytes and a final zero byte into out, which holds 4 * ((count + 2) / 3) + 1
// characters; the number of characters.
int Bin2B64(char *out, const unsigned char *bytes, int count);

// Decodes len characters of Base64 text or of a PEM block: a first line that
// begins with "-" is skipped, characters outside the alphabet are passed
// over, and decoding ends at the end of the text or at a "-" (the end line).
// out holds 3 * (len / 4) bytes. The number of bytes decoded, less the
// padding; 0 when nothing was decoded.
int B642Bin(unsigned char *out, const char *text, int len);
