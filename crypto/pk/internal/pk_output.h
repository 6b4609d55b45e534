// The output-size step that every key operation writing a bounded result
// (encryption, signing) takes before it does any work.
#pragma once

#include "crypto/pk/fwPubKey.h"
#include "crypto/pk/internal/pk_debug.h"

// size is the most the operation writes. True when out has room for it and
// the operation goes on; else false with *answer the call's result: size
// itself when out is null (the caller asks how much room to give), or
// FW_PK_SHORT_OUTPUT with short_line written when outLen is below size.
inline bool pk__output_fits(const unsigned char *out, int outLen, int size, const char *short_line,
                            int *answer)
{
    if (!out) {
        *answer = size;
        return false;
    }
    if (outLen < size) {
        PK_DEBUG("%s", short_line);
        *answer = FW_PK_SHORT_OUTPUT;
        return false;
    }
    return true;
}
