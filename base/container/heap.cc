#include "base/container/heap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Each stored element has a small number, its id, under which the heap
// keeps what it knows of it; ids of removed elements are reused, so they
// stay below the largest count the heap has had. The slots form the binary
// heap and carry the priority, the id and the element's hash. The index is
// an open-addressing table (linear probing) from hash to id; nothing points
// into it, so its cells move freely when it grows or closes a gap, and an
// element's cell is found again from the hash and id in its slot. The one
// thing a move in the heap must update beside the slot is the element's
// entry in the position array, which is dense and small. All arrays double
// when they run full.
struct heap_slot {
    double priority;
    uint32_t id;
    uint32_t hash;
};

// The order number breaks ties in insertion order.
struct heap_entry {
    void *element;
    uint64_t order;
};

// A cell whose id is 0 is empty; others hold the id plus one. The hash is
// kept so that growing the index and closing gaps in it never call the
// hash function, and so that a search compares elements only when the
// hashes agree.
struct heap_cell {
    uint32_t hash;
    uint32_t id;
};

struct heap_t {
    heap_slot *slots; // slots[k] is slot k; slots[0] is unused
    int count;
    int capacity;        // slots, positions and entries; slot 0 included
    int *positions;      // positions[id]: the slot holding id; for a free
                         // id, the next free id
    heap_entry *entries; // entries[id]
    uint32_t next_id;    // ids from here on have never been used
    uint32_t free_id;    // the last id given back, or kNone
    uint64_t next_order;
    heap_cell *cells;
    uint32_t cell_mask; // cell count - 1; the cell count is a power of two
    hash_func_t hash;   // null: the element's own bits
    hash_cmp_t cmp;     // null: the same element
    hash_destr_t free_fn;
};

struct heap_iterator {
    heap_t *heap;
    int next;
};

// Slot arrays start at a cache line and hold a power of two of slots, so
// that the two children of slot k (2k and 2k+1) share a line, and so do
// its four grandchildren (4k to 4k+3).
static constexpr size_t kLine = 64;
static constexpr int kInitialSlots = 16;
static constexpr uint32_t kInitialCells = 32;
static constexpr uint32_t kNone = UINT32_MAX;

static_assert(sizeof(heap_slot) * 4 == kLine);

static inline heap_slot &slot(heap_t *h, size_t k)
{
    return h->slots[k];
}

// Equal priorities are rare, and only then is the order number looked up.
static inline bool before(const heap_t *h, const heap_slot &a, const heap_slot &b)
{
    if (a.priority == b.priority) [[unlikely]]
        return h->entries[a.id].order < h->entries[b.id].order;
    return a.priority < b.priority;
}

// The loops below keep the arrays in locals, since a store through
// positions might otherwise be taken to change the heap's own fields, and
// count in size_t, which spares the widening of every index.
static void sift_up(heap_t *h, size_t k, const heap_slot &s)
{
    heap_slot *slots = h->slots;
    int *positions = h->positions;
    while (k > 1 && before(h, s, slots[k / 2])) {
        slots[k] = slots[k / 2];
        positions[slots[k].id] = int(k);
        k /= 2;
    }
    slots[k] = s;
    positions[s.id] = int(k);
}

// Refills slot k, whose element has left the heap, with the last slot. The
// gap first sinks along the smaller children to the bottom, where the last
// slot most likely belongs, and the last slot rises from there: one
// comparison per level on the way down instead of two. The choice of child
// is a coin toss, so it is made without a branch, and the grandchildren
// are fetched a level early; near the bottom the mask keeps that fetch
// inside the array.
static void fill_gap(heap_t *h, size_t k)
{
    heap_slot *slots = h->slots;
    int *positions = h->positions;
    size_t count = size_t(--h->count);
    size_t mask = size_t(h->capacity) - 1;
    heap_slot last = slots[count + 1];
    if (k > count)
        return;
    size_t child = 2 * k;
    for (; child < count; child = 2 * k) {
        __builtin_prefetch(&slots[(2 * child) & mask]);
        child += before(h, slots[child + 1], slots[child]);
        slots[k] = slots[child];
        positions[slots[k].id] = int(k);
        k = child;
    }
    if (child == count) {
        slots[k] = slots[child];
        positions[slots[k].id] = int(k);
        k = child;
    }
    sift_up(h, k, last);
}

// The element's hash, mixed so that hash values that differ only in their
// high bits, or that follow each other, spread over the whole index. The
// mix is a bijection, so mixed hashes are equal exactly when the hashes are.
static uint32_t hash_of(const heap_t *h, const void *element)
{
    uint64_t bits = reinterpret_cast<uintptr_t>(element);
    uint32_t hash = h->hash ? h->hash(element, 0) : static_cast<uint32_t>(bits ^ (bits >> 32));
    hash ^= hash >> 16;
    hash *= 0x85ebca6bu;
    hash ^= hash >> 13;
    hash *= 0xc2b2ae35u;
    hash ^= hash >> 16;
    return hash;
}

static bool matches(const heap_t *h, const heap_cell &c, uint32_t hash, const void *element)
{
    if (c.hash != hash)
        return false;
    const void *stored = h->entries[c.id - 1].element;
    return h->cmp ? h->cmp(stored, element, 0) == 0 : stored == element;
}

// The cell holding an element equal to the given one, or else the empty
// cell where it would go.
static uint32_t probe(const heap_t *h, const void *element, uint32_t hash)
{
    uint32_t i = hash & h->cell_mask;
    while (h->cells[i].id && !matches(h, h->cells[i], hash, element))
        i = (i + 1) & h->cell_mask;
    return i;
}

// Removes an element's cell and moves later cells of the same run back
// into the gap where their probe passes it, so that no search ever stops
// short of them.
static void unindex(heap_t *h, const heap_slot &s)
{
    uint32_t mask = h->cell_mask;
    uint32_t gap = s.hash & mask;
    while (h->cells[gap].id != s.id + 1)
        gap = (gap + 1) & mask;
    for (uint32_t i = (gap + 1) & mask; h->cells[i].id; i = (i + 1) & mask) {
        // The cell at i may move unless its home lies after the gap.
        if (((i - h->cells[i].hash) & mask) >= ((i - gap) & mask)) {
            h->cells[gap] = h->cells[i];
            gap = i;
        }
    }
    h->cells[gap].id = 0;
}

// Doubles the index; it stays at most half full so that runs stay short.
// The slots hold every element's hash and id, so they alone refill it.
static bool grow_index(heap_t *h)
{
    if (h->cell_mask >= UINT32_MAX / 4)
        return false;
    uint32_t mask = h->cell_mask * 2 + 1;
    heap_cell *cells = static_cast<heap_cell *>(calloc(size_t(mask) + 1, sizeof(heap_cell)));
    if (!cells)
        return false;
    for (size_t k = 1; k <= size_t(h->count); ++k) {
        const heap_slot &s = slot(h, k);
        uint32_t i = s.hash & mask;
        while (cells[i].id)
            i = (i + 1) & mask;
        cells[i] = heap_cell{s.hash, s.id + 1};
    }
    free(h->cells);
    h->cells = cells;
    h->cell_mask = mask;
    return true;
}

static heap_slot *new_slots(int capacity)
{
    return static_cast<heap_slot *>(aligned_alloc(kLine, sizeof(heap_slot) * size_t(capacity)));
}

// Doubles the slots and, as there are never more ids than slots, the
// positions and entries. Those two go first: when a later step fails, they
// are merely larger than needed.
static bool grow_slots(heap_t *h)
{
    if (h->capacity > INT32_MAX / 2)
        return false;
    size_t capacity = size_t(h->capacity) * 2;
    int *positions = static_cast<int *>(realloc(h->positions, sizeof(int) * capacity));
    if (!positions)
        return false;
    h->positions = positions;
    heap_entry *entries = static_cast<heap_entry *>(realloc(h->entries, sizeof(heap_entry) * capacity));
    if (!entries)
        return false;
    h->entries = entries;
    heap_slot *slots = new_slots(int(capacity));
    if (!slots)
        return false;
    memcpy(slots, h->slots, sizeof(heap_slot) * size_t(h->capacity));
    free(h->slots);
    h->slots = slots;
    h->capacity = int(capacity);
    return true;
}

// Makes room for one more element.
static bool reserve(heap_t *h)
{
    if (h->count + 1 == h->capacity && !grow_slots(h))
        return false;
    return uint64_t(h->count + 1) * 2 <= uint64_t(h->cell_mask) + 1 || grow_index(h);
}

static uint32_t take_id(heap_t *h)
{
    if (h->free_id == kNone)
        return h->next_id++;
    uint32_t id = h->free_id;
    h->free_id = uint32_t(h->positions[id]);
    return id;
}

// Elements up to 16 are small integers, not objects, and are not released.
static void release(const heap_t *h, void *element)
{
    if (h->free_fn && reinterpret_cast<uintptr_t>(element) > 16)
        h->free_fn(element);
}

// Takes the element in slot k out of the index and the slots and frees
// its id. Its index cell is fetched while the slots are reordered.
static void take_out(heap_t *h, size_t k)
{
    heap_slot s = slot(h, k);
    __builtin_prefetch(&h->cells[s.hash & h->cell_mask]);
    fill_gap(h, k);
    unindex(h, s);
    h->positions[s.id] = int(h->free_id);
    h->free_id = s.id;
}

heap_t *heap_create(hash_func_t hf, hash_cmp_t cf, hash_destr_t free_fn)
{
    heap_t *h = static_cast<heap_t *>(calloc(1, sizeof(heap_t)));
    if (!h)
        return nullptr;
    h->slots = new_slots(kInitialSlots);
    h->positions = static_cast<int *>(malloc(sizeof(int) * kInitialSlots));
    h->entries = static_cast<heap_entry *>(malloc(sizeof(heap_entry) * kInitialSlots));
    heap_cell *cells = static_cast<heap_cell *>(calloc(kInitialCells, sizeof(heap_cell)));
    if (!h->slots || !h->positions || !h->entries || !cells) {
        free(h->slots);
        free(h->positions);
        free(h->entries);
        free(cells);
        free(h);
        return nullptr;
    }
    h->capacity = kInitialSlots;
    h->free_id = kNone;
    h->cells = cells;
    h->cell_mask = kInitialCells - 1;
    h->hash = hf == hash_intvalue ? nullptr : hf;
    h->cmp = cf == hash_intcmp ? nullptr : cf;
    h->free_fn = free_fn;
    return h;
}

int heap_insert(heap_t *h, double priority, void *element)
{
    if (!h || !reserve(h))
        return -1;
    uint32_t hash = hash_of(h, element);
    uint32_t c = probe(h, element, hash);
    if (h->cells[c].id) {
        uint32_t id = h->cells[c].id - 1;
        void *stored = h->entries[id].element;
        if (stored == element) {
            // The stored object itself: give it the new priority and move it
            // behind elements of equal priority, as a fresh insert would.
            fill_gap(h, size_t(h->positions[id]));
            h->entries[id].order = h->next_order++;
            sift_up(h, size_t(++h->count), heap_slot{priority, id, hash});
            return 0;
        }
        take_out(h, size_t(h->positions[id]));
        release(h, stored);
        c = probe(h, element, hash);
    }
    uint32_t id = take_id(h);
    h->cells[c] = heap_cell{hash, id + 1};
    h->entries[id] = heap_entry{element, h->next_order++};
    sift_up(h, size_t(++h->count), heap_slot{priority, id, hash});
    return 0;
}

void *heap_top(heap_t *h, double *priority)
{
    if (!h || !h->count)
        return nullptr;
    if (priority)
        *priority = slot(h, 1).priority;
    return h->entries[slot(h, 1).id].element;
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
    void *element = h->entries[top.id].element;
    take_out(h, 1);
    if (priority)
        *priority = top.priority;
    return element;
}

void *heap_lookup(heap_t *h, const void *element, double *priority)
{
    if (!h)
        return nullptr;
    const heap_cell &c = h->cells[probe(h, element, hash_of(h, element))];
    if (!c.id)
        return nullptr;
    if (priority)
        *priority = slot(h, size_t(h->positions[c.id - 1])).priority;
    return h->entries[c.id - 1].element;
}

int heap_delete(heap_t *h, const void *element)
{
    if (!h)
        return 0;
    uint32_t id = h->cells[probe(h, element, hash_of(h, element))].id;
    if (!id)
        return 0;
    void *stored = h->entries[id - 1].element;
    take_out(h, size_t(h->positions[id - 1]));
    release(h, stored);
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
    for (size_t k = 1; k <= size_t(h->count); ++k)
        release(h, h->entries[slot(h, k).id].element);
    free(h->slots);
    free(h->positions);
    free(h->entries);
    free(h->cells);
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
    const heap_slot &s = slot(it->heap, size_t(it->next++));
    if (priority)
        *priority = s.priority;
    return it->heap->entries[s.id].element;
}

void heap_iterator_destroy(heap_iterator *it)
{
    free(it);
}
