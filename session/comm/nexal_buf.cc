/*
 * A cursor over a caller-owned byte block. Get_next_fragment hands out consecutive slices of at
 * most max bytes, unget moves back over bytes that were not used, and set_next_fragment appends
 * incoming fragments until the block is full. Only the record is heap-allocated.
 */
#include "session/comm/nexal_buf.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"

NexalBuf *nexal_buf_create(void *data, uint32_t length)
{
    auto *buf = static_cast<NexalBuf *>(malloc(sizeof(NexalBuf)));
    if (!buf) {
        TD_DEBUG_LINE(0, "nexal_buf_create: Failed to create NexalBuf");
        return nullptr;
    }
    *buf = NexalBuf{static_cast<char *>(data), length, 0};
    return buf;
}

uint32_t nexal_buf_get_next_fragment(NexalBuf *buf, char **out, uint32_t max)
{
    if (!buf || !out || max == 0) {
        TD_DEBUG_LINE(0, "nexal_buf_get_next_fragment: Invalid arguments: buf=0X%p ; len=%u",
                      static_cast<void *>(buf), max);
        return 0;
    }
    // Length 100000, cursor 65036 and max 65036 give 34964, the rest of the block; the cursor then
    // equals the length and later calls return 0.
    uint32_t n = std::min(max, buf->length - buf->cursor);
    *out = buf->data + buf->cursor;
    buf->cursor += n;
    return n;
}

uint32_t nexal_buf_unget_fragment(NexalBuf *buf, uint32_t n)
{
    // The move back is clamped so the cursor never goes below 0.
    uint32_t back = std::min(n, buf->cursor);
    buf->cursor -= back;
    return back;
}

int nexal_buf_set_next_fragment(NexalBuf *buf, const void *src, uint32_t n)
{
    if (n == 0 || !src)
        return 0;
    uint32_t left = buf->length - buf->cursor;
    // A fragment that does not fit is refused whole, and nothing is copied.
    if (n > left) {
        TD_DEBUG_LINE(
            0, "nexal_buf_set_next_fragment: No space left in buffer for new buffer:left=%u ; asked=%u", left,
            n);
        return -1;
    }
    memcpy(buf->data + buf->cursor, src, n);
    buf->cursor += n;
    return 0;
}

uint32_t nexal_buf_get_buf(NexalBuf *buf, char **out)
{
    *out = buf->data;
    return buf->length;
}

uint32_t nexal_buf_get_space_left(NexalBuf *buf)
{
    return buf->length - buf->cursor;
}

void nexal_buf_destroy(NexalBuf *buf)
{
    free(buf);
}
