// The steps that fill, copy out, copy and empty a value's cell.
#include <cstdlib>
#include <cstring>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "lea/record/internal/value_internal.h"
#include "session/env/nexal_errno.h"

// Writes exactly the class member's width: 4, 2, 1 or 8 bytes, a pointer for text and block, 16
// bytes for bytes16 and none; the destination must be that large.
void nexal_value__copy_out(const nexal_value_cell &cell, nexal_value_class kind, void *destination)
{
    switch (kind) {
    case nexal_value_class::word:
        memcpy(destination, &cell.word, sizeof cell.word);
        break;
    case nexal_value_class::half:
        memcpy(destination, &cell.half, sizeof cell.half);
        break;
    case nexal_value_class::byte:
        memcpy(destination, &cell.byte, sizeof cell.byte);
        break;
    case nexal_value_class::wide:
        memcpy(destination, &cell.wide, sizeof cell.wide);
        break;
    case nexal_value_class::text:
        memcpy(destination, &cell.text, sizeof cell.text);
        break;
    case nexal_value_class::block:
        // Only the block's data pointer goes out; callers read the length from the cell
        // themselves.
        memcpy(destination, &cell.block.data, sizeof cell.block.data);
        break;
    case nexal_value_class::bytes16:
    case nexal_value_class::none:
        memcpy(destination, cell.bytes, sizeof cell.bytes);
        break;
    }
}

// A heap copy of length bytes (at least one byte is allocated, so that an
// empty block still has storage of its own).
static char *copy_bytes(const void *bytes, int32_t length)
{
    // A length of 0 or below allocates one byte and copies nothing, so an empty block still has a
    // non-null data pointer that release frees.
    char *copy = static_cast<char *>(malloc(length > 0 ? static_cast<size_t>(length) : 1));
    if (copy && length > 0)
        memcpy(copy, bytes, static_cast<size_t>(length));
    return copy;
}

int nexal_value__store(nexal_value_t *value, uint32_t type, intptr_t first, intptr_t second, const char *who)
{
    nexal_value_cell &cell = value->value;
    // Zeroing first leaves no earlier bytes beside a narrower member and keeps the text pointer
    // null for a null text.
    memset(&cell, 0, sizeof cell);
    switch (nexal_value__class(type)) {
    case nexal_value_class::word:
        cell.word = static_cast<uint32_t>(first);
        break;
    case nexal_value_class::half:
        cell.half = static_cast<uint16_t>(first);
        break;
    case nexal_value_class::byte:
        cell.byte = static_cast<uint8_t>(first);
        break;
    case nexal_value_class::wide:
        cell.wide = static_cast<uint64_t>(static_cast<uint32_t>(second)) << 32 | static_cast<uint32_t>(first);
        break;
    case nexal_value_class::text: {
        const char *text = reinterpret_cast<const char *>(first);
        // A null text is accepted and leaves cell.text null; only a failed strdup is an error.
        if (text && !(cell.text = strdup(text))) {
            TD_DEBUG_LINE(0, "%s: failed to duplicate string", who);
            nexal_set_errno(NEXAL_ERR_MALLOC);
            // Type 0 makes release and copy treat the zeroed cell as holding nothing.
            value->type = 0;
            return -1;
        }
        break;
    }
    case nexal_value_class::block: {
        int32_t length = static_cast<int32_t>(first);
        if (!(cell.block.data = copy_bytes(reinterpret_cast<const void *>(second), length))) {
            TD_DEBUG_LINE(0, "%s: failed to allocate memory for buffer", who);
            nexal_set_errno(NEXAL_ERR_MALLOC);
            value->type = 0;
            return -1;
        }
        cell.block.length = length;
        break;
    }
    case nexal_value_class::bytes16:
        // Reads 16 bytes at the address in first; nexal_value_set refuses a null one for types 38
        // and 39.
        memcpy(cell.bytes, reinterpret_cast<const void *>(first), sizeof cell.bytes);
        break;
    case nexal_value_class::none:
        break;
    }
    // The type is set only once the content is in place.
    value->type = type;
    return 0;
}

// The destination's earlier content is overwritten without being freed, so the caller empties it
// first; text and block get their own heap copies, and everything else travels with the cell.
int nexal_value__copy(nexal_value_t *destination, const nexal_value_t *source)
{
    const nexal_value_cell &from = source->value;
    nexal_value_cell &to = destination->value;
    to = from;
    destination->type = source->type;
    bool copied = true;
    if (nexal_value__class(source->type) == nexal_value_class::text && from.text)
        copied = (to.text = strdup(from.text)) != nullptr;
    else if (nexal_value__class(source->type) == nexal_value_class::block && from.block.data)
        copied = (to.block.data = copy_bytes(from.block.data, from.block.length)) != nullptr;
    if (copied)
        return 0;
    // On an allocation failure the destination is left empty with type 0 rather than sharing the
    // source's pointer.
    memset(&to, 0, sizeof to);
    destination->type = 0;
    nexal_set_errno(NEXAL_ERR_MALLOC);
    return -1;
}

void nexal_value__release(nexal_value_t *value)
{
    nexal_value_class kind = nexal_value__class(value->type);
    if (kind == nexal_value_class::text)
        free(value->value.text);
    else if (kind == nexal_value_class::block)
        free(value->value.block.data);
    // Zeroing and type 0 make a second release free nothing.
    memset(&value->value, 0, sizeof value->value);
    value->type = 0;
}
