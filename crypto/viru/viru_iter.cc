// The message iterator: every field of a request or a response is written
// and read through here, so no caller does its own offset arithmetic.
#include <cstring>

#include "crypto/viru/viru_msg.h"

void viru_buf_iter_init(viru_buf_iter_t *it, void *buf, uint32_t size)
{
    it->buf = static_cast<unsigned char *>(buf);
    it->size = size;
    it->pos = 0;
    it->err = size == 0 || buf == nullptr;
}

// The item's place, or null with the error flag set. The sums are done in
// 64 bits so that a length from a response cannot wrap past the end.
static unsigned char *take(viru_buf_iter_t *it, uint32_t len, uint32_t align)
{
    if (it->err)
        return nullptr;
    if (len == 0)
        return it->buf + it->pos;
    uint64_t at = it->pos;
    if (align > 1)
        at = (at + align - 1) / align * align;
    if (at + len > it->size) {
        it->err = 1;
        return nullptr;
    }
    it->pos = static_cast<uint32_t>(at + len);
    return it->buf + at;
}

unsigned char *viru_buf_iter_get_ptr(viru_buf_iter_t *it, uint32_t len, uint32_t align)
{
    return take(it, len, align);
}

int viru_buf_iter_get(viru_buf_iter_t *it, void *dst, uint32_t len, uint32_t align)
{
    unsigned char *p = take(it, len, align);
    if (!p)
        return -1;
    if (len)
        memcpy(dst, p, len);
    return 0;
}

int viru_buf_iter_put(viru_buf_iter_t *it, const void *src, uint32_t len, uint32_t align)
{
    if (len && !src) {
        it->err = 1;
        return -1;
    }
    unsigned char *p = take(it, len, align);
    if (!p)
        return -1;
    if (len)
        memcpy(p, src, len);
    return 0;
}

int viru_put_len_and_buf_on_iter(viru_buf_iter_t *it, const viru_len_and_buf_t *lb)
{
    if (viru_buf_iter_put(it, &lb->len, sizeof lb->len, VIRU_ALIGN) != 0)
        return -1;
    return viru_buf_iter_put(it, lb->buf, lb->len, VIRU_ALIGN);
}

int viru_get_buf_ptr_and_len_from_iter(viru_buf_iter_t *it, viru_len_and_buf_t *lb)
{
    uint32_t len = 0;
    if (viru_buf_iter_get(it, &len, sizeof len, VIRU_ALIGN) != 0)
        return -1;
    unsigned char *p = viru_buf_iter_get_ptr(it, len, VIRU_ALIGN);
    if (!p)
        return -1;
    lb->len = len;
    lb->buf = p;
    return 0;
}

int viru_buf_iter_is_at_end(const viru_buf_iter_t *it)
{
    return !it->err && it->pos == it->size;
}
