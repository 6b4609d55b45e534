// A byte pipe: an unbounded FIFO of bytes kept in page-sized blocks, written
// at the back and read from the front.
#pragma once

#include <cstdint>

// One block: its capacity and the next block, then the data area. Packed so
// that the data starts 12 bytes into the allocation.
struct __attribute__((packed)) fwpipe_block {
    uint32_t capacity;
    fwpipe_block *next;
    unsigned char data[];
};

struct fwpipe {
    fwpipe_block *first;
    uint32_t read_off;
    fwpipe_block *last;
    uint32_t write_off;
    int32_t count; // bytes held, plus 1 once the pipe is closed
};

fwpipe *fwpipe_create();
// 0, or the number of bytes stored when a block could not be allocated.
int fwpipe_write(fwpipe *pipe, const void *bytes, int n);
// The number of bytes copied into buf, at most n.
int fwpipe_read(fwpipe *pipe, void *buf, int n);
int fwpipe_len(const fwpipe *pipe);
fwpipe *fwpipe_close(fwpipe *pipe);
void fwpipe_destroy(fwpipe *pipe);
