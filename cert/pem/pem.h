// PEM armour: a header line, the Base64 body in lines of 64 characters, and
// a footer line. The decoder's strict mode also checks that layout.
#pragma once

#include <string>

#include "base/util/fwString.h"
#include "base/util/hvBinBuf.h"

// out becomes header, the Base64 of data (64 characters a line, each line
// ended by CR LF) and footer, joined as they are: the header carries its
// own line end. 0, or -1 when there is no text (empty data too).
int Base64Encode_PEM(const fwString &header, const fwString &footer, const hvBinBuf &data, fwString &out);

// Decodes the first len characters of text. On success *out is a new byte
// array (delete[]) and len its length. With strict at least 1 the header
// must open the text, every body line but a short last one must be 64
// characters with the header's line end, the footer must follow the body
// and at most two characters (its line end) may follow the footer. strip,
// when given, is a set of characters removed from the body. 0; -1 when the
// body does not decode to any byte; -2 when the header or footer checks
// fail; -3 for bad arguments.
int Base64Decode_PEM(const char *text, unsigned char **out, int &len, const char *header, const char *footer,
                     int strict, const char *strip);

// The strict layout check of the body and footer in text (the part after
// the header line): the footer's position, or -1.
int CheckCompliance(std::string &text, unsigned line, const char *footer);
// Erases every character of set from position from on; 1.
int StripString(std::string &text, unsigned from, const char *set);
