// Binary min-heap of elements ordered by a double priority, with a lookup
// table over the elements so that any element can be found,
// re-prioritised or removed. Equal priorities leave in insertion order.
// The heap owns its elements and releases them through the free function
// given at creation (elements up to 16 count as small integers and are not
// released); heap_pop hands the element out unreleased.
#pragma once

#include "base/container/hash.h"

struct heap_t;
struct heap_iterator;

// The hash and compare functions decide which elements are equal.
heap_t *heap_create(hash_func_t hf, hash_cmp_t cf, hash_destr_t free_fn);
// Replaces (and releases) a stored element equal to the new one; when that
// stored element is the new element itself, only its priority changes.
int heap_insert(heap_t *heap, double priority, void *element);
void *heap_top(heap_t *heap, double *priority);
double *heap_top_prior(heap_t *heap);
void *heap_pop(heap_t *heap, double *priority);
void *heap_lookup(heap_t *heap, const void *element, double *priority);
int heap_delete(heap_t *heap, const void *element);
int heap_size(heap_t *heap);
int heap_destroy(heap_t *heap);

// Visits the elements in slot order, not in priority order.
heap_iterator *heap_iterator_create(heap_t *heap);
void *heap_iterator_next(heap_iterator *it, double *priority);
void heap_iterator_destroy(heap_iterator *it);
