// Table that hands out increasing integer ids for objects, so that a stale
// id never finds a newer object. The slot of id i is i modulo the size; id
// 0 is never handed out. The table does not own the objects.
#pragma once

#include <cstdint>

struct uniq_id_table_t {
    uint32_t size;
    uint32_t count;
    uint32_t last_id;
    void **objects;
    uint32_t *ids; // 0 marks a free slot
};

uniq_id_table_t *uniq_id_create_table(int size);
// The new id, or 0 when the table is full or no id can be placed.
uint32_t uniq_id_add_object(uniq_id_table_t *table, void *object);
void *uniq_id_get_object(uniq_id_table_t *table, uint32_t id);
int uniq_id_check_uid(uniq_id_table_t *table, uint32_t id, void **object);
void *uniq_id_del_object(uniq_id_table_t *table, uint32_t id);
// Starts after the slot of the given id (at the first slot for 0); 1 with
// the next stored id and object, 0 at the end.
int uniq_id_iterate(uniq_id_table_t *table, uint32_t id, uint32_t *next_id, void **object);
int uniq_id_increase_table(uniq_id_table_t *table, int factor);
void uniq_id_destroy_table(uniq_id_table_t *table);
