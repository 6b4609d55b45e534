// LEA values with their type: making, filling, copying and releasing them.
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "lea/internal/lea_report.h"
#include "lea/record/nexal_uuid.h"
#include "lea/value/lea_value_ex.h"

// True for the type codes whose cell holds a text pointer that the value owns, the text types of
// the header. Apart from these and 24, no type owns anything.
static bool owns_text(int type)
{
    return type == 14 || (type >= 18 && type <= 23);
}

// calloc gives a zeroed cell and type 0, which is the empty state that destroy_e and copy_content
// expect. On failure lea__fail records the error and null is returned.
lea_value_ex *lea_value_ex_create()
{
    auto *value = static_cast<lea_value_ex *>(calloc(1, sizeof(lea_value_ex)));
    if (!value)
        lea__fail(NEXAL_ERR_MALLOC, "lea_value_ex_create: failed to allocate memory");
    return value;
}

void lea_value_ex_destroy_e(lea_value_ex *value)
{
    if (!value)
        return;
    // The cell's pointers are const for the readers of a record; a value
    // made here owns what they point to.
    if (owns_text(value->type))
        free(const_cast<char *>(value->value.text));
    else if (value->type == 24)
        nexal_uuid_destroy(const_cast<nexal_uuid *>(value->value.uuid));
    // Zeroing the cell and the type after the release leaves an empty value, so a second
    // destroy_e, or a destroy after it, releases nothing again.
    memset(&value->value, 0, sizeof value->value);
    value->type = 0;
}

// Releases the content through destroy_e, then frees the struct itself. free accepts the null that
// destroy_e also lets through.
void lea_value_ex_destroy(lea_value_ex *value)
{
    lea_value_ex_destroy_e(value);
    free(value);
}

// Fills an empty value with its own copy of the cell of the type; false
// (with the caller's line) when a copy cannot be made.
static bool copy_content(lea_value_ex *value, int type, const lea_value_cell &cell, const char *who_text,
                         const char *who_uuid)
{
    // The type is set first because the text and UUID branches decide by it. Each failure path
    // resets it to 0, so the value stays empty and a later destroy frees nothing. Example: type 14
    // with a null text stores its own copy of "(null)".
    value->type = type;
    if (owns_text(type)) {
        value->value.text = strdup(cell.text ? cell.text : "(null)");
        if (!value->value.text) {
            lea__fail(NEXAL_ERR_MALLOC, who_text);
            value->type = 0;
            return false;
        }
        return true;
    }
    if (type == 24) {
        value->value.uuid = nexal_uuid_duplicate(cell.uuid);
        if (!value->value.uuid) {
            lea__report(who_uuid);
            value->type = 0;
            return false;
        }
        return true;
    }
    // Types that own nothing copy the whole cell as it is, so all 16 bytes of a type-25 value
    // travel along.
    value->value = cell;
    return true;
}

int lea_value_ex_set(lea_value_ex *value, int type, ...)
{
    if (!value) {
        lea__fail(NEXAL_ERR_NULL_ARG, "lea_value_ex_set: invalid value specified");
        return -1;
    }
    // The range is checked before va_start, so no argument is read for an unknown type.
    if (type < 1 || type > 25) {
        lea__fail(-1, "nexal_value_ex_set: invalid virtual type specified");
        return -1;
    }
    va_list ap;
    va_start(ap, type);
    lea_value_cell cell{};
    switch (type) {
    case 6:
    case 7:
        // Arguments narrower than int arrive promoted to int through the variadic call, so they
        // are read as int and cut down. For example, 0x1234 passed for type 6 keeps 0x34.
        cell.byte = static_cast<uint8_t>(va_arg(ap, int));
        break;
    case 10:
    case 11:
    case 17:
        cell.u16 = static_cast<uint16_t>(va_arg(ap, int));
        break;
    case 14:
    case 18 ... 23:
        cell.text = va_arg(ap, const char *);
        break;
    case 24:
        cell.uuid = va_arg(ap, const nexal_uuid *);
        break;
    case 25:
        // A null pointer for type 25 leaves the 16 zeroed bytes of the fresh cell.
        if (const void *bytes = va_arg(ap, const void *))
            memcpy(cell.bytes, bytes, sizeof cell.bytes);
        break;
    default:
        cell.i32 = va_arg(ap, int);
        break;
    }
    va_end(ap);
    // The null UUID is rejected before destroy_e, so this refused call leaves the old content in
    // place. The copy failures come after the old content has already been released and leave the
    // value empty.
    if (type == 24 && !cell.uuid) {
        lea__fail(-1, "lea_value_ex_set_e: illegal uuid specified");
        return -1;
    }
    lea_value_ex_destroy_e(value);
    return copy_content(value, type, cell, "lea_value_ex_set_e: failed to allocate memory",
                        "lea_value_ex_set_e: failed to duplicate uuid")
               ? 0
               : -1;
}

int lea_value_ex_get_type(const lea_value_ex *value, int *type)
{
    if (!value || !type) {
        lea__fail(NEXAL_ERR_NULL_ARG, "lea_value_ex_get_type: bad parameters specified");
        return -1;
    }
    *type = value->type;
    return 0;
}

int lea_value_ex_set_type(lea_value_ex *value, int type)
{
    if (!value) {
        lea__fail(NEXAL_ERR_NULL_ARG, "lea_value_ex_set_type: bad value specified");
        return -1;
    }
    // Only the type word changes. The content is neither converted nor released, and later
    // destroy_e and get calls treat the cell by the new type.
    value->type = type;
    return 0;
}

lea_value_ex *lea_value_ex_duplicate(const lea_value_ex *value)
{
    if (!value) {
        lea__fail(NEXAL_ERR_NULL_ARG, "lea_value_ex_duplicate: invalid value specified");
        return nullptr;
    }
    // The copy starts zeroed, so copy_content sees the empty value it requires.
    auto *copy = static_cast<lea_value_ex *>(calloc(1, sizeof(lea_value_ex)));
    if (!copy) {
        lea__fail(NEXAL_ERR_MALLOC, "lea_value_ex_duplicate: failed to allocate memory");
        return nullptr;
    }
    if (value->type < 1 || value->type > 25) {
        // An empty value, or one whose type word was overwritten: nothing
        // is owned, the cell is copied as it is.
        *copy = *value;
    } else if (!copy_content(copy, value->type, value->value,
                             "lea_value_ex_duplicate: failed to duplicate value",
                             "lea_value_ex_duplicate: failed to duplicate value")) {
        // copy_content left the copy empty on failure, so a plain free releases it.
        free(copy);
        return nullptr;
    }
    return copy;
}
