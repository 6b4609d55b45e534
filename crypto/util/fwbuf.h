// Byte order of big numbers held as byte strings.
#pragma once

// Reverses len bytes in place: a little-endian number becomes big-endian
// and back.
void fwbuf_reverse(unsigned char *buf, int len);
