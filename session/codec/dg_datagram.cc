// Making and releasing datagrams, and access to the body as a whole.
#include <cstdlib>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/codec/internal/dg_internal.h"
#include "session/env/nexal_errno.h"

// Sets every field: the header for an empty or given body, and the body.
static void start(_NexalDatagram *dg, const _NexalSession *session, int type, char *body, int length,
                  int capacity, int step)
{
    dg__fill_header(dg, session, type, static_cast<uint32_t>(length) + DG_HEADER_LEN);
    dg->body = body;
    dg->length = length;
    dg->capacity = capacity;
    dg->cursor = 0;
    dg->grow_step = step;
}

// The body is only wrapped, with capacity 0 and step 0, so it is never freed and any dg_add_* on
// this datagram fails with nexal_errno 15; a null body is accepted only with length 0.
int dg_create(_NexalDatagram *dg, const _NexalSession *session, int type, void *body, int length)
{
    if (!dg || length < 0 || (!body && length > 0))
        return -1;
    start(dg, session, type, static_cast<char *>(body), length, 0, 0);
    return 0;
}

// The buffer starts empty with step 0: items fill it up to capacity, and the first that does not
// fit fails with nexal_errno 15 instead of growing the buffer.
int dg_init(_NexalDatagram *dg, const _NexalSession *session, int type, void *buffer, int capacity)
{
    if (!dg || capacity < 0 || (!buffer && capacity > 0))
        return -1;
    start(dg, session, type, static_cast<char *>(buffer), 0, capacity, 0);
    return 0;
}

int dg_init_with_realloc(_NexalDatagram *dg, const _NexalSession *session, int type, int size, int step)
{
    if (!dg)
        return -1;
    if (step == 0) {
        TD_DEBUG_LINE(0, "dg_init_with_realloc: failed to initialize dg: zero realloc_len");
        return -1;
    }
    // A negative step or size could only shrink the body while it "grows".
    if (step < 0 || size < 0) {
        TD_DEBUG_LINE(0, "dg_init_with_realloc: failed to initialize dg: negative size %d or realloc_len %d",
                      size, step);
        return -1;
    }
    // At least one byte is allocated, so a size of 0 still gives a non-null body that dg_destroy
    // frees; with capacity 0 the first item grows the body by one step.
    char *body = static_cast<char *>(calloc(size > 0 ? size : 1, 1));
    if (!body) {
        TD_DEBUG_LINE(0, "dg_init_with_realloc: failed to allocate data");
        return -1;
    }
    start(dg, session, type, body, 0, size, step);
    return 0;
}

void dg_destroy(_NexalDatagram *dg)
{
    // Only an owned body (non-zero step) is freed. The header's total length goes back to 12, and
    // the step is kept, so a later add grows from a null body, which realloc treats as malloc.
    if (dg && dg->grow_step != 0 && dg->body) {
        free(dg->body);
        dg->body = nullptr;
        dg->length = 0;
        dg->capacity = 0;
        dg->cursor = 0;
        dg__put_be32(dg->header, DG_HEADER_LEN);
    }
}

_NexalDatagram *dg_alloc()
{
    // Zeroed, the record has step 0 and a null body, so dg_destroy on it does nothing until one of
    // the init calls fills it.
    auto *dg = static_cast<_NexalDatagram *>(calloc(1, sizeof(_NexalDatagram)));
    if (!dg) {
        TD_DEBUG_LINE(0, "dg_alloc: could not allocate DG");
        nexal_set_errno(NEXAL_ERR_MALLOC);
    }
    return dg;
}

void dg_free(_NexalDatagram *dg)
{
    free(dg);
}

void dg_start_get(_NexalDatagram *dg)
{
    if (dg)
        dg->cursor = 0;
}

int dg_get_data(const _NexalDatagram *dg, char **data, int *length)
{
    if (!dg || !data || !length) {
        TD_DEBUG_LINE(0, "dg_get_data: invalid arguments: datagram %p, data %p, data len %p",
                      static_cast<const void *>(dg), static_cast<void *>(data), static_cast<void *>(length));
        return -1;
    }
    *data = dg->body;
    *length = dg->length;
    return 0;
}

int dg_get_remaining(const _NexalDatagram *dg)
{
    return dg ? dg->length - dg->cursor : 0;
}
