// The key holder of fuzz targets whose readers need one: made on the first
// call and kept for the whole process, so no run pays for making it.
#pragma once

#include "trust/holder/fwSWKeyHolder.h"

inline fwKeyHolder *fuzz_key_holder()
{
    static fwKeyHolder *const holder = fwKeyHolder_New();
    return holder;
}
