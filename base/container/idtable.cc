/*
 * Hands out ids that keep rising from last_id and stores each object in the slot given by its id
 * modulo the size, so a deleted id comes back only after the 32-bit counter wraps. Lookups accept
 * a slot only when it holds exactly the asked-for id, which makes stale ids miss. Growing by a
 * whole factor moves each object to its new slot without changing any id.
 */
#include "base/container/idtable.h"

#include <cstdlib>

uniq_id_table_t *uniq_id_create_table(int size)
{
    if (size < 1)
        return nullptr;
    // calloc leaves count and last_id at zero, so the first id handed out is 1.
    uniq_id_table_t *t = static_cast<uniq_id_table_t *>(calloc(1, sizeof(uniq_id_table_t)));
    if (!t)
        return nullptr;
    t->size = static_cast<uint32_t>(size);
    t->objects = static_cast<void **>(calloc(t->size, sizeof(void *)));
    t->ids = static_cast<uint32_t *>(calloc(t->size, sizeof(uint32_t)));
    // Whichever array was allocated gets freed by uniq_id_destroy_table, as free ignores null.
    if (!t->objects || !t->ids) {
        uniq_id_destroy_table(t);
        return nullptr;
    }
    return t;
}

uint32_t uniq_id_add_object(uniq_id_table_t *t, void *object)
{
    if (!t || t->count == t->size)
        return 0;
    uint32_t id = 0;
    uint32_t candidate = t->last_id;
    // The next size ids after last_id reach every slot once, apart from a wrap to 0. Example with
    // size 8 and last_id 5: id 6 goes to slot 6, or if that is taken id 7 to slot 7, then id 8 to
    // slot 0.
    for (uint32_t tries = 0; tries < t->size; ++tries) {
        ++candidate;
        if (candidate != 0 && t->ids[candidate % t->size] == 0) {
            id = candidate;
            break;
        }
    }
    // Only after the counter wrapped can the one free slot belong to id 0;
    // the size itself maps to that slot.
    if (!id) {
        if (t->ids[0] != 0)
            return 0;
        id = t->size;
    }
    uint32_t slot = id % t->size;
    t->objects[slot] = object;
    t->ids[slot] = id;
    t->count++;
    t->last_id = id;
    return id;
}

// The slot of the id when it holds exactly that id.
static int find(const uniq_id_table_t *t, uint32_t id)
{
    if (!t || id == 0)
        return -1;
    uint32_t slot = id % t->size;
    // Another id in the slot means this one was deleted and the slot reused: with size 8, id 3
    // misses once id 11 sits in slot 3.
    return t->ids[slot] == id ? static_cast<int>(slot) : -1;
}

void *uniq_id_get_object(uniq_id_table_t *t, uint32_t id)
{
    int slot = find(t, id);
    return slot < 0 ? nullptr : t->objects[slot];
}

int uniq_id_check_uid(uniq_id_table_t *t, uint32_t id, void **object)
{
    int slot = find(t, id);
    if (slot < 0)
        return -1;
    if (object)
        *object = t->objects[slot];
    return 0;
}

void *uniq_id_del_object(uniq_id_table_t *t, uint32_t id)
{
    int slot = find(t, id);
    if (slot < 0)
        return nullptr;
    void *object = t->objects[slot];
    t->objects[slot] = nullptr;
    t->ids[slot] = 0;
    t->count--;
    return object;
}

int uniq_id_iterate(uniq_id_table_t *t, uint32_t id, uint32_t *next_id, void **object)
{
    if (!t)
        return 0;
    // The walk goes by slot, so ids come out in slot order. The given id only fixes where it
    // resumes and need not still be stored.
    for (uint32_t slot = id ? id % t->size + 1 : 0; slot < t->size; ++slot) {
        if (!t->ids[slot])
            continue;
        if (next_id)
            *next_id = t->ids[slot];
        if (object)
            *object = t->objects[slot];
        return 1;
    }
    return 0;
}

// Ids that differ modulo the size also differ modulo a multiple of it, so
// every object finds a free slot in the larger table.
int uniq_id_increase_table(uniq_id_table_t *t, int factor)
{
    if (!t || factor < 1)
        return -1;
    uint64_t size = uint64_t(t->size) * uint32_t(factor);
    // Keeps the new size within 32 bits and its pointer array under UINT32_MAX bytes.
    if (size > UINT32_MAX / sizeof(void *))
        return -1;
    void **objects = static_cast<void **>(calloc(size, sizeof(void *)));
    uint32_t *ids = static_cast<uint32_t *>(calloc(size, sizeof(uint32_t)));
    // On failure the old arrays stay in place; count and last_id are never touched here.
    if (!objects || !ids) {
        free(objects);
        free(ids);
        return -1;
    }
    for (uint32_t slot = 0; slot < t->size; ++slot) {
        if (!t->ids[slot])
            continue;
        uint64_t to = t->ids[slot] % size;
        objects[to] = t->objects[slot];
        ids[to] = t->ids[slot];
    }
    free(t->objects);
    free(t->ids);
    t->objects = objects;
    t->ids = ids;
    t->size = static_cast<uint32_t>(size);
    return 0;
}

void uniq_id_destroy_table(uniq_id_table_t *t)
{
    if (!t)
        return;
    free(t->objects);
    free(t->ids);
    free(t);
}
