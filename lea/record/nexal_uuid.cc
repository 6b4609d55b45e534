// UUID records: creation, copies and comparison.
#include <cstdlib>

#include "lea/internal/lea_report.h"
#include "lea/record/nexal_uuid.h"

nexal_uuid *nexal_uuid_create()
{
    // malloc leaves the words indeterminate, so they are zeroed below before the pointer is
    // returned.
    auto *uuid = static_cast<nexal_uuid *>(malloc(sizeof(nexal_uuid)));
    if (!uuid) {
        lea__fail(NEXAL_ERR_MALLOC, "nexal_uuid_create: failed to allocate memory");
        return nullptr;
    }
    // nexal_uuid_set fails only on a null uuid, which is ruled out here. The cleanup path still
    // frees the allocation.
    if (nexal_uuid_set_unspecified(uuid) < 0) {
        lea__report("nexal_uuid_create: failed to initialize uuid");
        free(uuid);
        return nullptr;
    }
    return uuid;
}

void nexal_uuid_destroy(nexal_uuid *uuid)
{
    // free accepts null, so destroying a null uuid does nothing.
    free(uuid);
}

int nexal_uuid_set(nexal_uuid *uuid, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
{
    if (!uuid) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_uuid_set: invalid uuid specified");
        return -1;
    }
    uuid->words[0] = w0;
    uuid->words[1] = w1;
    uuid->words[2] = w2;
    uuid->words[3] = w3;
    return 0;
}

int nexal_uuid_set_unspecified(nexal_uuid *uuid)
{
    return nexal_uuid_set(uuid, 0, 0, 0, 0);
}

nexal_uuid *nexal_uuid_duplicate(const nexal_uuid *uuid)
{
    if (!uuid) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_uuid_duplicate: invalid uuid specified");
        return nullptr;
    }
    // create gives a zeroed UUID and set then overwrites all four words. If set fails, the copy is
    // freed so nothing leaks.
    nexal_uuid *copy = nexal_uuid_create();
    if (!copy) {
        lea__report("nexal_uuid_duplicate: failed to create a new uuid");
        return nullptr;
    }
    if (nexal_uuid_set(copy, uuid->words[0], uuid->words[1], uuid->words[2], uuid->words[3]) < 0) {
        lea__report("nexal_uuid_duplicate: failed to set uuid");
        nexal_uuid_destroy(copy);
        return nullptr;
    }
    return copy;
}

// -1 for a null argument is nonzero, so callers must compare the result with 1, not test it as
// true.
int nexal_uuid_equal(const nexal_uuid *a, const nexal_uuid *b)
{
    if (!a || !b) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_uuid_equal: invalid uuids specified");
        return -1;
    }
    // Words are compared in order, and the first difference returns 0.
    for (int i = 0; i < 4; ++i)
        if (a->words[i] != b->words[i])
            return 0;
    return 1;
}
