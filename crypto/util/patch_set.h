// Obscuring of the secret values of attribute sets before they are stored:
// the listed members of every object below the top level pass through the
// scrambler, keyed by the set's "pcode" member (6 bytes).
#pragma once

struct fwset;

// names: the null-terminated list of member names to obscure, such as
// "value", "password" and "key".
// An obscured deep copy of set for storing (the caller owns it); set gets a
// random "pcode" when it has none. Null for no set or a failed draw.
fwset *hv_patch_set(fwset *set, const char *const *names);
// Restores an obscured set in place when it holds a "pcode" of 6 bytes;
// otherwise leaves it as it is.
void hv_unpatch_set(fwset *set, const char *const *names);
