// Doubly linked list of opaque element pointers (or integers kept in
// pointer-sized slots). The list may own its elements through a destructor
// given at creation and may carry a comparator that replaces identity and
// signed 32-bit integer order. Every function tolerates a null list or node
// and then gives its neutral result.
#pragma once

// Comparator convention: 1 when a equals b, -1 when a sorts before b, any
// other result when a sorts after b.
typedef int (*lst_cmp_t)(void *a, void *b);
typedef void (*lst_destr_t)(void *element);

struct lst_t;
struct lst_node_t;

lst_t *lst_create_destr(lst_destr_t destr);
lst_t *lst_create();
// Pools are not supported: the pool argument is ignored.
lst_t *lst_create_with_pool(void *pool, lst_destr_t destr);
int lst_init_pool();
void lst_set_comparator(lst_t *list, lst_cmp_t cmp);

// These create the list when it is null; they return the list, or null when
// memory runs out (the list is then unchanged).
lst_t *lst_insert_at_start(lst_t *list, void *element);
lst_t *lst_insert(lst_t *list, void *element);
lst_t *lst_insert_at_end(lst_t *list, void *element);
lst_t *lst_insert_ascending(lst_t *list, void *element);
lst_t *lst_insert_ascending_unique(lst_t *list, void *element);
lst_t *lst_insert_descending(lst_t *list, void *element);
// Sets *found to 1 when an equal element was present (nothing inserted).
lst_t *lst_insert_ascending_unique_ex(lst_t *list, void *element, int *found);

// The node may be the list handle itself, which stands in front of the
// first node.
lst_t *lst_insert_before(lst_t *list, lst_node_t *node, void *element);
lst_t *lst_insert_after(lst_t *list, lst_node_t *node, void *element);
// Returns the new node; null for a null list or when memory runs out.
lst_node_t *lst_append(lst_t *list, lst_node_t *node, void *element);

lst_node_t *lst_first(lst_t *list);
lst_node_t *lst_last(lst_t *list);
lst_node_t *lst_next(lst_node_t *node);
lst_node_t *lst_prev(lst_node_t *node);
void *lst_data(lst_node_t *node);
int lst_nelements(lst_t *list);
lst_node_t *lst_iterate(lst_t *list, lst_node_t *node, void **element);
lst_node_t *lst_getnth(lst_t *list, int n);
lst_node_t *lst_lookup(lst_t *list, lst_node_t *node, void *key, void **element);

// The deleting calls release the element through the destructor.
int lst_delete(lst_t *list, lst_node_t *node);
int lst_delete_val_one(lst_t *list, void *value);
int lst_delete_val_all(lst_t *list, void *value);

// The removing calls hand the element out without releasing it.
int lst_remove_at_start(lst_t *list, void **element);
int lst_dequeue2(lst_t *list, void **element);
int lst_remove_at_end(lst_t *list, void **element);
void *lst_dequeue(lst_t *list);

lst_t *lst_concat(lst_t *a, lst_t *b);
void lst_sort_ascending(lst_t *list);
void lst_sort_descending(lst_t *list);
void lst_destroy(lst_t *list);
