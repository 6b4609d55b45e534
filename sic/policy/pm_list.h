// The one container of the SIC policy: a growable array of fixed-size
// slots. Each slot holds one element and, in the lists built for matching,
// a flag byte after it.
#pragma once

// Called with the address of an element's slot.
typedef void (*PMlist_destr_t)(void *item);
typedef void (*PMlist_print_t)(const void *item);

struct PMlist_t {
    char *title;   // own copy
    int elem_size; // bytes of an element
    int stride;    // bytes of a slot: the element and its extra bytes
    int capacity;  // slots allocated
    int count;     // slots used, from the first
    unsigned char *items;
    PMlist_destr_t destructor; // null: the list does not own its elements
    PMlist_print_t printer;
};

// A new empty list with room for capacity elements, or null.
PMlist_t *PM_list_init(const char *title, int elem_size, int extra, PMlist_destr_t destructor,
                       PMlist_print_t printer, int capacity);
// Makes room for count elements in all; when it grows, the capacity
// becomes twice that. 0, or 2 when it cannot grow.
int PM_list_alloc_items(PMlist_t *list, int count);
// Copies the element's bytes into a new last slot; 0, 2 or 9.
int PM_list_append_item(PMlist_t *list, const void *item);
// Copies the element's bytes into a new slot before slot `before` (the
// count appends); 0, 2, or 9 for a position out of range.
int PM_list_inesrt_item_before_item(PMlist_t *list, const void *item, int before);
// Calls the destructor on slot i and moves the later slots down; 0 or 9.
int PM_list_destroy_item(PMlist_t *list, int i);
// Logs "Title:[<title>]", then the printer on every element.
void PM_list_print(const PMlist_t *list);
// A new list with the same settings and element bytes that does not own
// its elements (they stay owned by the original); null on failure.
PMlist_t *PM_list_dup(const PMlist_t *list);
// Calls the destructor on every element and frees the list (null allowed).
void PM_list_free(PMlist_t *list);
