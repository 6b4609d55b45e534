// The binary form of attribute sets: the set's tokens Huffman-coded into a
// self-contained buffer (the code tree as text, a 4-byte little-endian data
// length, the bit stream).
#pragma once

class FwScope;
struct fwset;
class FwAtom;

// Returns a new buffer (free it with FreeEncodedSet) and its length in *len;
// null when the set cannot be encoded so that it decodes back to itself.
unsigned char *EncodeFwset(fwset *set, int *len, int verbose = 0, fwset *names = nullptr);
unsigned char *EncodeFwsetDo(fwset *set, int *len, int verbose, fwset *names, FwScope *scope,
                             const FwAtom &open, const FwAtom &close);
void FreeEncodedSet(unsigned char *buf);

// Returns the decoded set (count 0, owned by the caller; a predefined set
// named by the whole stream comes with a hold for the caller) or null. The
// caller releases the result once.
fwset *DecodeFwset(const unsigned char *buf, int len, fwset *names = nullptr);
