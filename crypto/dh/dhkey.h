// The flat interface of DH keys used by the control keys, the DH-based
// methods and the put-key file. A group name that is null, empty or "fw"
// stands for the library's own group "rvq512". A key these calls make is
// the caller's, to release with DhKey_destroy.
#pragma once

class hvDhKey;
struct fwset;

// A new key pair in the group; null when the key is not OK.
hvDhKey *DhKey_create(const char *group, int priv_bits);
// A key from its set form; a value longer than the modulus is dropped.
// Null when the key is not OK (unknown group, no public value).
hvDhKey *DhKey_fromset(fwset *set);
// The set form: members "private" (when present) and "public", each with
// its number little-endian in "value", and the text "dhparams_id" (empty for
// "rvq512"). Null for a null key or one that is not OK.
fwset *DhKey_toset(hvDhKey *key);
// The shared secret of the two keys, least significant byte first; the
// number of bytes written, or -1.
int DhKey_genkey(hvDhKey *own, hvDhKey *peer, unsigned char *out, int len);
// The key hash as 12 lowercase hex digits in a static buffer that the next
// call overwrites; "Error" for a null key or one that is not OK.
const char *DhKey_gethash(hvDhKey *key);
// The 6-byte hash of the key the set describes, in a static buffer; null
// when no key can be made from the set.
const unsigned char *DhKey_binaryhash_fromset(fwset *set);
// Releases the key.
void DhKey_destroy(hvDhKey *key);
