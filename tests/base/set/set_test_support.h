// What the tests of sets share.
#pragma once

#include "base/set/fwset.h"

// A set holding only a text, the leaf of a tree the tests build.
inline fwset *leaf(const char *text)
{
    return new fwset(FwAtom(text), nullptr, 0);
}
