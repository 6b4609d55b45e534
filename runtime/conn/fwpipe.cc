// The byte pipe. Blocks are sized in whole pages for the bytes that do not
// fit the last block; every block before the last is full.
#include "runtime/conn/fwpipe.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/conn/internal/fwasync_int.h"

static constexpr uint32_t FWPIPE_HEADER = 12;
static constexpr uint32_t FWPIPE_PAGE = 4096;
// The page rounding below counts the header as these 12 bytes.
static_assert(sizeof(fwpipe_block) == FWPIPE_HEADER);

fwpipe *fwpipe_create()
{
    // Zeroed: no blocks, and both offsets and the count start at 0.
    return static_cast<fwpipe *>(calloc(1, sizeof(fwpipe)));
}

int fwpipe_write(fwpipe *pipe, const void *bytes, int n)
{
    if (n <= 0)
        return 0;
    const unsigned char *src = static_cast<const unsigned char *>(bytes);
    uint32_t left = uint32_t(n);
    int stored = 0;
    // Bytes first fill the space left in the last block, whose filled length is write_off.
    if (fwpipe_block *last = pipe->last) {
        uint32_t k = std::min(left, last->capacity - pipe->write_off);
        memcpy(last->data + pipe->write_off, src, k);
        pipe->write_off += k;
        pipe->count += int32_t(k);
        src += k;
        left -= k;
        stored += int(k);
        if (last->next) {
            fwasync_error("writepipe: corrupted last block next pointer!\n");
            last->next = nullptr;
        }
    }
    if (left == 0)
        return 0;
    // A new block holds the rest plus the 12-byte header, rounded up to whole pages: 5000 bytes
    // give (5000 + 12 + 4095) / 4096 = 2 pages, 8192 bytes with capacity 8180.
    size_t size = (size_t(left) + FWPIPE_HEADER + FWPIPE_PAGE - 1) / FWPIPE_PAGE * FWPIPE_PAGE;
    fwpipe_block *block = static_cast<fwpipe_block *>(malloc(size));
    if (!block)
        return stored;
    block->capacity = uint32_t(size - FWPIPE_HEADER);
    block->next = nullptr;
    memcpy(block->data, src, left);
    if (pipe->last)
        pipe->last->next = block;
    else
        pipe->first = block;
    pipe->last = block;
    pipe->write_off = left;
    pipe->count += int32_t(left);
    return 0;
}

int fwpipe_read(fwpipe *pipe, void *buf, int n)
{
    unsigned char *dst = static_cast<unsigned char *>(buf);
    int copied = 0;
    while (copied < n && pipe->first) {
        fwpipe_block *block = pipe->first;
        // Only the last block can be partly filled; every earlier block is read up to its
        // capacity.
        uint32_t end = block == pipe->last ? pipe->write_off : block->capacity;
        uint32_t k = std::min(end - pipe->read_off, uint32_t(n - copied));
        memcpy(dst + copied, block->data + pipe->read_off, k);
        copied += int(k);
        pipe->count -= int32_t(k);
        // A block is kept until it has been read to its full capacity, so a partly filled last
        // block stays in place for later writes to fill.
        if (pipe->read_off + k < block->capacity) {
            pipe->read_off += k;
            if (!block->next)
                break;
            continue;
        }
        pipe->first = block->next;
        // Freeing the last block empties the pipe, and the next write starts a fresh block.
        if (block == pipe->last) {
            pipe->last = nullptr;
            pipe->write_off = 0;
        }
        pipe->read_off = 0;
        free(block);
    }
    return copied;
}

int fwpipe_len(const fwpipe *pipe)
{
    return pipe->count;
}

fwpipe *fwpipe_close(fwpipe *pipe)
{
    // A closed, empty pipe therefore reports length 1, unlike an open empty one.
    pipe->count += 1;
    return pipe;
}

void fwpipe_destroy(fwpipe *pipe)
{
    if (!pipe)
        return;
    fwpipe_block *block = pipe->first;
    while (block) {
        fwpipe_block *next = block->next;
        free(block);
        block = next;
    }
    free(pipe);
}
