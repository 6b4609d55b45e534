#include "base/container/heap.h"

#include <cstdint>
#include <cstdlib>

// A slot keeps the address of its element's position cell (the value slot
// of the element's lookup-table entry) so that moving it updates the table
// without a lookup. The order number breaks ties in insertion order.
struct heap_slot {
    double priority;
    uint64_t order;
    void *element;
    void **position;
};

struct heap_t {
    heap_slot *slots; // slots[0] is slot 1
    int count;
    int capacity;
    uint64_t next_order;
    hv_hash *table; // element -> slot number
};

struct heap_iterator {
    heap_t *heap;
    int next;
};

static constexpr int kGrowth = 1025;

// The lookup table grows and shrinks with the heap so that finding an
// element stays a short chain walk; a resize relinks entries without moving
// them, so the position cells the slots point at stay valid.
static const HashResizeMode kTableMode = {1 << 22, 1, 3, 4, 2, nullptr};

static inline heap_slot &slot(heap_t *h, int k)
{
    return h->slots[k - 1];
}

static inline bool before(const heap_slot &a, const heap_slot &b)
{
    return a.priority < b.priority || (a.priority == b.priority && a.order < b.order);
}

static inline void place(heap_t *h, int k, const heap_slot &s)
{
    slot(h, k) = s;
    *s.position = reinterpret_cast<void *>(static_cast<intptr_t>(k));
}

static void sift_up(heap_t *h, int k)
{
    heap_slot s = slot(h, k);
    while (k > 1 && before(s, slot(h, k / 2))) {
        place(h, k, slot(h, k / 2));
        k /= 2;
    }
    place(h, k, s);
}

static void sift_down(heap_t *h, int k)
{
    heap_slot s = slot(h, k);
    for (;;) {
        int child = 2 * k;
        if (child > h->count)
            break;
        if (child < h->count && before(slot(h, child + 1), slot(h, child)))
            child++;
        if (!before(slot(h, child), s))
            break;
        place(h, k, slot(h, child));
        k = child;
    }
    place(h, k, s);
}

// Restores the order around slot k after its contents changed.
static void reorder(heap_t *h, int k)
{
    if (k > 1 && before(slot(h, k), slot(h, k / 2)))
        sift_up(h, k);
    else
        sift_down(h, k);
}

// Takes slot k out of the array; the table entry is already gone.
static void vacate(heap_t *h, int k)
{
    if (k != h->count) {
        place(h, k, slot(h, h->count));
        h->count--;
        reorder(h, k);
    } else {
        h->count--;
    }
}

static int slot_of(const hashent *e)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(e->val));
}

heap_t *heap_create(hash_func_t hf, hash_cmp_t cf, hash_destr_t free_fn)
{
    heap_t *h = static_cast<heap_t *>(calloc(1, sizeof(heap_t)));
    if (!h)
        return nullptr;
    h->table = hash_create_with_destr(128, hf, cf, nullptr, free_fn, 0);
    if (!h->table) {
        free(h);
        return nullptr;
    }
    hash_dodestr(h->table);
    hash_set_dynamic_size(h->table, &kTableMode);
    return h;
}

int heap_insert(heap_t *h, double priority, void *element)
{
    if (!h)
        return -1;
    hashent **link = hash_find_hashent(h->table, element);
    if (*link) {
        if ((*link)->key == element) {
            // The stored object itself: give it the new priority and move it
            // behind elements of equal priority, as a fresh insert would.
            int k = slot_of(*link);
            slot(h, k).priority = priority;
            slot(h, k).order = h->next_order++;
            reorder(h, k);
            return 0;
        }
        heap_delete(h, element);
        link = hash_find_hashent(h->table, element);
    }
    if (h->count == h->capacity) {
        int capacity = h->count + kGrowth;
        heap_slot *slots = static_cast<heap_slot *>(realloc(h->slots, sizeof(heap_slot) * size_t(capacity)));
        if (!slots)
            return -1;
        h->slots = slots;
        h->capacity = capacity;
    }
    int k = h->count + 1;
    int buckets = hash_get_size(h->table);
    if (!hash_insert_at(h->table, element, reinterpret_cast<void *>(static_cast<intptr_t>(k)), link))
        return -1;
    // A resize after the insertion relinked the entry, so the link is stale.
    void **position = hash_get_size(h->table) == buckets ? &(*link)->val : hash_findaddr(h->table, element);
    h->count = k;
    slot(h, k) = heap_slot{priority, h->next_order++, element, position};
    sift_up(h, k);
    return 0;
}

void *heap_top(heap_t *h, double *priority)
{
    if (!h || !h->count)
        return nullptr;
    if (priority)
        *priority = slot(h, 1).priority;
    return slot(h, 1).element;
}

double *heap_top_prior(heap_t *h)
{
    return h && h->count ? &slot(h, 1).priority : nullptr;
}

void *heap_pop(heap_t *h, double *priority)
{
    if (!h || !h->count)
        return nullptr;
    heap_slot top = slot(h, 1);
    hash_undo_destr(h->table);
    hash_delete(h->table, top.element);
    hash_dodestr(h->table);
    vacate(h, 1);
    if (priority)
        *priority = top.priority;
    return top.element;
}

void *heap_lookup(heap_t *h, const void *element, double *priority)
{
    if (!h)
        return nullptr;
    hashent *e = *hash_find_hashent(h->table, element);
    if (!e)
        return nullptr;
    if (priority)
        *priority = slot(h, slot_of(e)).priority;
    return e->key;
}

int heap_delete(heap_t *h, const void *element)
{
    if (!h)
        return 0;
    hashent *e = *hash_find_hashent(h->table, element);
    if (!e)
        return 0;
    int k = slot_of(e);
    hash_delete(h->table, element);
    vacate(h, k);
    return 1;
}

int heap_size(heap_t *h)
{
    return h ? h->count : 0;
}

int heap_destroy(heap_t *h)
{
    if (!h)
        return 0;
    hash_destroy(h->table);
    free(h->slots);
    free(h);
    return 0;
}

heap_iterator *heap_iterator_create(heap_t *h)
{
    if (!h)
        return nullptr;
    heap_iterator *it = static_cast<heap_iterator *>(malloc(sizeof(heap_iterator)));
    if (!it)
        return nullptr;
    it->heap = h;
    it->next = 1;
    return it;
}

void *heap_iterator_next(heap_iterator *it, double *priority)
{
    if (!it || it->next > it->heap->count)
        return nullptr;
    const heap_slot &s = slot(it->heap, it->next++);
    if (priority)
        *priority = s.priority;
    return s.element;
}

void heap_iterator_destroy(heap_iterator *it)
{
    free(it);
}
