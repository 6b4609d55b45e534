/*
 * A generic array list keeps fixed-size elements by value in slots of stride bytes: the element,
 * then extra bytes that are zeroed on insertion. Storage grows to twice the needed count. Elements
 * are released only through the list's destructor, which destroy_item and free call. A duplicate
 * copies the slot bytes but has no destructor, so the original stays the owner. Insertion and
 * removal shift the later slots.
 */
#include "sic/policy/pm_list.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "sic/policy/internal/pm_internal.h"

PMlist_t *PM_list_init(const char *title, int elem_size, int extra, PMlist_destr_t destructor,
                       PMlist_print_t printer, int capacity)
{
    // Bounding extra by INT_MAX - elem_size keeps the stride within an int.
    if (elem_size < 1 || extra < 0 || extra > INT_MAX - elem_size || capacity < 0) {
        PM_DEBUG("PM_list_init: PM_ILLEGAL_PARAMETER.");
        return nullptr;
    }
    auto *list = static_cast<PMlist_t *>(calloc(1, sizeof(PMlist_t)));
    // A null title is stored as an empty one.
    if (!list || !(list->title = strdup(title ? title : ""))) {
        PM_DEBUG("PM_list_init: PM_OUT_OF_MEMORY.");
        free(list);
        return nullptr;
    }
    list->elem_size = elem_size;
    list->stride = elem_size + extra;
    list->destructor = destructor;
    list->printer = printer;
    // On a failed reservation the half-built list is freed, and the result is null.
    if (capacity > 0 && PM_list_alloc_items(list, capacity) != PM_OK) {
        PM_list_free(list);
        return nullptr;
    }
    return list;
}

int PM_list_alloc_items(PMlist_t *list, int count)
{
    if (!list || count < 0)
        return PM_ILLEGAL_PARAMETER;
    if (count <= list->capacity)
        return PM_OK;
    // Example: with stride 8, counts above INT_MAX / 2 / 8 are refused, so 2 * count * stride
    // stays within an int.
    if (count > INT_MAX / 2 / list->stride) {
        PM_DEBUG("PM_list_alloc_items: PM_OUT_OF_MEMORY (%d items).", count);
        return PM_OUT_OF_MEMORY;
    }
    // Example: the first append into an empty list reserves 2 slots; the third append asks for 3
    // and reserves 6.
    int capacity = 2 * count;
    auto *items = static_cast<unsigned char *>(
        realloc(list->items, static_cast<size_t>(capacity) * static_cast<size_t>(list->stride)));
    if (!items) {
        PM_DEBUG("PM_list_alloc_items: PM_OUT_OF_MEMORY (%d items).", count);
        return PM_OUT_OF_MEMORY;
    }
    list->items = items;
    list->capacity = capacity;
    return PM_OK;
}

int PM_list_append_item(PMlist_t *list, const void *item)
{
    return list ? PM_list_inesrt_item_before_item(list, item, list->count) : PM_ILLEGAL_PARAMETER;
}

int PM_list_inesrt_item_before_item(PMlist_t *list, const void *item, int before)
{
    if (!list || !item || before < 0 || before > list->count)
        return PM_ILLEGAL_PARAMETER;
    if (list->count == INT_MAX)
        return PM_OUT_OF_MEMORY;
    int rc = PM_list_alloc_items(list, list->count + 1);
    if (rc != PM_OK)
        return rc;
    unsigned char *slot = list->items + static_cast<size_t>(before) * list->stride;
    // Later slots move up by one slot; zeroing the new slot clears its extra bytes before the
    // element is copied in.
    memmove(slot + list->stride, slot, static_cast<size_t>(list->count - before) * list->stride);
    memset(slot, 0, list->stride);
    memcpy(slot, item, list->elem_size);
    list->count++;
    return PM_OK;
}

int PM_list_destroy_item(PMlist_t *list, int i)
{
    if (!list || i < 0 || i >= list->count)
        return PM_ILLEGAL_PARAMETER;
    unsigned char *slot = list->items + static_cast<size_t>(i) * list->stride;
    if (list->destructor)
        list->destructor(slot);
    // The destructor gets the slot's address before the later slots close the gap; the storage is
    // never shrunk.
    memmove(slot, slot + list->stride, static_cast<size_t>(list->count - i - 1) * list->stride);
    list->count--;
    return PM_OK;
}

void PM_list_print(const PMlist_t *list)
{
    if (!list)
        return;
    PM_DEBUG("Title:[%s]", list->title);
    if (!list->printer)
        return;
    for (int i = 0; i < list->count; ++i)
        list->printer(pm__item(list, i));
}

PMlist_t *PM_list_dup(const PMlist_t *list)
{
    if (!list)
        return nullptr;
    // The copy has no destructor: it shares whatever the elements point to, and freeing it leaves
    // them alone.
    PMlist_t *copy = PM_list_init(list->title, list->elem_size, list->stride - list->elem_size, nullptr,
                                  list->printer, list->count);
    if (!copy)
        return nullptr;
    if (list->count > 0)
        memcpy(copy->items, list->items, static_cast<size_t>(list->count) * list->stride);
    copy->count = list->count;
    return copy;
}

void PM_list_free(PMlist_t *list)
{
    if (!list)
        return;
    if (list->destructor)
        for (int i = 0; i < list->count; ++i)
            list->destructor(pm__item(list, i));
    free(list->items);
    free(list->title);
    free(list);
}
