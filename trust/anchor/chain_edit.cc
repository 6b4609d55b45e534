// The chain edits the anchoring sources share.
#include "trust/anchor/internal/anchor_internal.h"

// Null for either name counts as unequal, so two absent names never match.
bool anchor__names_equal(const fwDN *a, const fwDN *b)
{
    return a && b && a->Equal(*b) == 1;
}

// Deletes every index from the top down to first, inclusive; a null fn logs nothing.
void anchor__delete_from(fwCerts &chain, int first, const char *fn)
{
    for (int i = chain.Top(); i >= first; --i) {
        if (fn)
            ANCHOR_DEBUG("%s: certificate number %d will be removed", fn, i);
        chain.Del(i);
    }
}

void anchor__copy_chain(const fwCerts &src, fwCerts &dst)
{
    dst.ClearAll();
    // Null slots of src are skipped.
    for (int i = 0; i <= src.Top(); ++i)
        if (src.Get(i))
            signed__add_shared(dst, src.Get(i));
}
