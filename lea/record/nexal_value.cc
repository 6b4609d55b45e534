// Plain values: creation, copies and release.
#include <cstdlib>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "lea/internal/lea_report.h"
#include "lea/record/internal/value_internal.h"

nexal_value_t *nexal_value_create()
{
    // calloc zeroes the cell and the type, so a new value is empty (type 0) and owns no text or
    // block.
    auto *value = static_cast<nexal_value_t *>(calloc(1, sizeof(nexal_value_t)));
    if (!value)
        lea__fail(NEXAL_ERR_MALLOC, "nexal_value_create: failed to allocate memory");
    return value;
}

int nexal_value_get_type(const nexal_value_t *value)
{
    // Null and an empty value both give 0, so the type alone cannot tell them apart.
    return value ? static_cast<int>(value->type) : 0;
}

int nexal_value_copy(nexal_value_t *destination, const nexal_value_t *source)
{
    if (!destination || !source) {
        TD_DEBUG_LINE(0, "nexal_value_copy: Invalid Argument dest (%x) ; src (%x)",
                      nexal_value__addr_bits(destination), nexal_value__addr_bits(source));
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    // Copying a value onto itself returns at once. Without this, releasing destination would free
    // the very text or block about to be copied.
    if (destination == source)
        return 0;
    nexal_value_class kind = nexal_value__class(source->type);
    // Type 0 has no class but is a valid empty value, so it is let through. Any other classless
    // type is refused before the destination is touched.
    if (kind == nexal_value_class::none && source->type != 0) {
        TD_DEBUG_LINE(0, "nexal_value_copy: unknown type in value %d", static_cast<int>(source->type));
        nexal_set_errno(-1);
        return -1;
    }
    // The old content is released before copying, so a failed copy leaves destination empty rather
    // than holding its earlier content.
    nexal_value_destroy_e(destination);
    if (nexal_value__copy(destination, source) == 0)
        return 0;
    // The message is chosen by the source's class. Any failing class other than text is reported
    // as a buf failure.
    lea__report(kind == nexal_value_class::text ? "nexal_value_copy: failed to set string value"
                                                : "nexal_value_copy: failed to set buf value");
    return -1;
}

nexal_value_t *nexal_value_dup(const nexal_value_t *value)
{
    if (!value) {
        TD_DEBUG_LINE(0, "nexal_value_dup: bad value (%x) specified", nexal_value__addr_bits(value));
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return nullptr;
    }
    nexal_value_t *copy = nexal_value_create();
    if (!copy) {
        lea__report("nexal_value_dup: nexal_value_create failed");
        return nullptr;
    }
    if (nexal_value_copy(copy, value) < 0) {
        lea__report("nexal_value_dup: failed to copy old val");
        // A failed copy frees the new value, so dup gives either a full copy or null.
        nexal_value_destroy(copy);
        return nullptr;
    }
    return copy;
}

nexal_value_t *nexal_value_duplicate(const nexal_value_t *value)
{
    return nexal_value_dup(value);
}

// A type above 39 cannot say what its cell holds: the cell is emptied
// without freeing anything.
int nexal_value_destroy_e(nexal_value_t *value)
{
    if (!value)
        return -1;
    // An unknown type is still emptied and still returns -1 with nexal_errno -1. Callers that
    // ignore the result, such as nexal_value_destroy, proceed anyway.
    if (value->type > NEXAL_VALUE_TYPE_MAX) {
        TD_DEBUG_LINE(0, "nexal_value_destroy_content: unknown type in value %d",
                      static_cast<int>(value->type));
        nexal_set_errno(-1);
        nexal_value__release(value);
        return -1;
    }
    nexal_value__release(value);
    return 0;
}

void nexal_value_destroy(nexal_value_t *value)
{
    if (!value)
        return;
    nexal_value_destroy_e(value);
    // destroy_e's result is ignored, so the record itself is freed even when its type is unknown.
    free(value);
}

void nexal_value_dest(nexal_value_t *value)
{
    nexal_value_destroy(value);
}
