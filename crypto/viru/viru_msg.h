// The offload daemon's messages: a 16-byte header of four host-order 32-bit
// words, then fields each placed at the next multiple of 8 from the start of
// the message. A variable field is a length word followed by its bytes, each
// at a multiple of 8; the message ends right after its last field.
#pragma once

#include <cstddef>
#include <cstdint>

// Alignment of every field.
constexpr uint32_t VIRU_ALIGN = 8;
constexpr uint32_t VIRU_HEADER_LEN = 16;
constexpr uint32_t VIRU_MAX_REQUEST = 8096;
constexpr uint32_t VIRU_MAX_RESPONSE = 4096;
// Word 1 of every request.
constexpr uint32_t VIRU_PROTO_VERSION = 4;

struct viru_len_and_buf_t {
    uint32_t len;
    unsigned char *buf;
};

// A position in a message buffer. Once a step does not fit, err stays set
// and every later step does nothing.
struct viru_buf_iter_t {
    unsigned char *buf;
    uint32_t size;
    uint32_t pos;
    int err;
};

// A size of 0 sets the error flag at once.
void viru_buf_iter_init(viru_buf_iter_t *it, void *buf, uint32_t size);
// Each step first rounds the position up to align, then needs len bytes
// before the end. An empty item takes no room and moves nothing, so a
// message never ends in padding. get_ptr: a pointer to the item in the
// buffer, or null; get and put: 0, or -1 with the error flag set.
unsigned char *viru_buf_iter_get_ptr(viru_buf_iter_t *it, uint32_t len, uint32_t align);
int viru_buf_iter_get(viru_buf_iter_t *it, void *dst, uint32_t len, uint32_t align);
int viru_buf_iter_put(viru_buf_iter_t *it, const void *src, uint32_t len, uint32_t align);
// A variable field: its length word, then its bytes; 0 or -1. The reader
// points lb->buf into the iterator's buffer.
int viru_put_len_and_buf_on_iter(viru_buf_iter_t *it, const viru_len_and_buf_t *lb);
int viru_get_buf_ptr_and_len_from_iter(viru_buf_iter_t *it, viru_len_and_buf_t *lb);
// 1 when the position is exactly the end of the buffer, else 0.
int viru_buf_iter_is_at_end(const viru_buf_iter_t *it);

// Called when a read is interrupted by a signal; the read then goes on.
typedef void (*viru_intr_cb_t)();

// Reads one whole message (its total length from word 0) from fd into buf.
// With timeout_ms above 0, a socket that has nothing to read is waited for
// in steps of 10 ms until the time-out has passed. 0, or -1 with a line.
int viru_get_one_record(int fd, void *buf, uint32_t buf_len, int timeout_ms, viru_intr_cb_t intr_cb);
