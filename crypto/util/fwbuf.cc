/*
 * Swaps bytes pairwise from both ends; a null buf or a len below 2 changes nothing.
 */
#include "crypto/util/fwbuf.h"

#include <utility>

void fwbuf_reverse(unsigned char *buf, int len)
{
    if (!buf)
        return;
    for (int i = 0, j = len - 1; i < j; ++i, --j)
        std::swap(buf[i], buf[j]);
}
