// A cursor over a byte block, to cut a body into fragments and to put
// fragments together again. The block belongs to the caller.
#pragma once

#include <cstdint>

struct NexalBuf {
    char *data;
    uint32_t length;
    uint32_t cursor;
};

// Null when memory runs out.
NexalBuf *nexal_buf_create(void *data, uint32_t length);
// The address at the cursor; moves the cursor by min(max, bytes left) and
// returns that amount (0 for bad arguments).
uint32_t nexal_buf_get_next_fragment(NexalBuf *buf, char **out, uint32_t max);
// Moves the cursor back by min(n, cursor); returns the amount.
uint32_t nexal_buf_unget_fragment(NexalBuf *buf, uint32_t n);
// Copies n bytes in at the cursor and moves it; -1 when they do not fit,
// 0 otherwise (n = 0 or a null source does nothing).
int nexal_buf_set_next_fragment(NexalBuf *buf, const void *src, uint32_t n);
// The length, and the data through out.
uint32_t nexal_buf_get_buf(NexalBuf *buf, char **out);
uint32_t nexal_buf_get_space_left(NexalBuf *buf);
// Frees the record, not the data.
void nexal_buf_destroy(NexalBuf *buf);
