#include "base/container/heap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Each stored element has a small number, its id, and a record under that
// id. The slots form the binary heap and carry the priority, the id and the
// element's hash; a slot never moves anything but itself, so taking the
// smallest costs what it costs in a plain priority queue. The index is an
// open-addressing table (linear probing) from the element to its id.
//
// Nothing keeps an element's slot number. Deleting or replacing an element
// takes it out of the index and marks its record dead at once; its slot
// stays in the heap until it comes to the top, where it is dropped
// unseen, or until dead slots outnumber the live ones and the slots are
// rebuilt without them. The top slot is always live, so the smallest
// priority is read without a search. An id is given back only when its
// slot leaves, so a slot and its record belong together for the slot's
// whole life, and ties between slots, dead or alive, are broken the same
// way each time they are compared.
struct heap_slot {
    double priority;
    uint32_t id;
    uint32_t hash;
};

// The order number breaks ties in insertion order. The priority is kept
// here as well for look-ups, which do not know the slot. The element
// itself is in the index.
struct heap_entry {
    uint64_t order : 63;
    uint64_t live : 1; // 0 once the element was deleted or replaced
    double priority;
};

// A cell whose id is 0 is empty; others hold the id plus one. The hash is
// kept so that growing the index and closing gaps in it never call the
// hash function, and so that a search compares elements only when the
// hashes agree. The element is kept here, so that a search and the
// removal of the top each read the index alone.
struct heap_cell {
    void *element;
    uint32_t hash;
    uint32_t id;
};

struct heap_t {
    heap_slot *slots; // slots[k] is slot k; slots[0] is unused; the block
    int count;        // live elements
    int used;         // slots in use, live and dead
    int capacity;     // slots and entries, slot 0 included; a power of two
    heap_entry *entries;
    uint32_t *free_ids; // ids given back, the last on top
    uint32_t free_count;
    uint32_t next_id; // ids from here on have never been used
    uint64_t next_order;
    heap_cell *cells;
    uint32_t cell_mask; // cell count - 1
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
// Dead slots beyond the live count that are tolerated before a rebuild,
// so that a small heap is not rebuilt on every deletion.
static constexpr int kSpareDead = 32;

static_assert(sizeof(heap_slot) * 4 == kLine);

// Equal priorities are rare, and only then is the order number looked up.
static inline bool before(const heap_t *h, const heap_slot &a, const heap_slot &b)
{
    if (a.priority == b.priority) [[unlikely]]
        return h->entries[a.id].order < h->entries[b.id].order;
    return a.priority < b.priority;
}

static void sift_up(heap_t *h, size_t k, const heap_slot &s)
{
    heap_slot *slots = h->slots;
    while (k > 1 && before(h, s, slots[k / 2])) {
        slots[k] = slots[k / 2];
        k /= 2;
    }
    slots[k] = s;
}

static void sift_down(heap_t *h, size_t k)
{
    heap_slot *slots = h->slots;
    size_t used = size_t(h->used);
    heap_slot s = slots[k];
    for (size_t child = 2 * k; child <= used; child = 2 * k) {
        if (child < used && before(h, slots[child + 1], slots[child]))
            ++child;
        if (!before(h, slots[child], s))
            break;
        slots[k] = slots[child];
        k = child;
    }
    slots[k] = s;
}

// Drops the top slot and refills slot 1 with the last one. The gap first
// sinks along the smaller children to the bottom, where the last slot most
// likely belongs, and the last slot rises from there: one comparison per
// level on the way down instead of two. The choice of child is a coin
// toss, so it is made without a branch, and the grandchildren are fetched
// a level early; near the bottom the mask keeps that fetch inside the
// array.
static void remove_top(heap_t *h)
{
    heap_slot *slots = h->slots;
    size_t used = size_t(--h->used);
    size_t mask = size_t(h->capacity) - 1;
    heap_slot last = slots[used + 1];
    if (used == 0)
        return;
    size_t k = 1;
    size_t child = 2;
    for (; child < used; child = 2 * k) {
        __builtin_prefetch(&slots[(2 * child) & mask]);
        child += before(h, slots[child + 1], slots[child]);
        slots[k] = slots[child];
        k = child;
    }
    if (child == used) {
        slots[k] = slots[child];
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
    return h->cmp ? h->cmp(c.element, element, 0) == 0 : c.element == element;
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

// Empties cell gap and moves later cells of the same run back into the gap
// where their probe passes it, so that no search ever stops short of them.
static void unindex_at(heap_t *h, uint32_t gap)
{
    uint32_t mask = h->cell_mask;
    for (uint32_t i = (gap + 1) & mask; h->cells[i].id; i = (i + 1) & mask) {
        // The cell at i may move unless its home lies after the gap.
        if (((i - h->cells[i].hash) & mask) >= ((i - gap) & mask)) {
            h->cells[gap] = h->cells[i];
            gap = i;
        }
    }
    h->cells[gap].id = 0;
}

// The cell of a stored element, found from its slot.
static uint32_t cell_of(const heap_t *h, const heap_slot &s)
{
    uint32_t i = s.hash & h->cell_mask;
    while (h->cells[i].id != s.id + 1)
        i = (i + 1) & h->cell_mask;
    return i;
}

// The slots, the index, the records and the stack of free ids share one
// block, in that order: capacity slots, twice as many index cells (so the
// index is never more than half full and runs stay short), capacity
// records and capacity free ids. One block means one allocation per
// doubling, and a large heap goes back to the allocator in one piece.
static constexpr size_t kBytesPerSlot =
    sizeof(heap_slot) + 2 * sizeof(heap_cell) + sizeof(heap_entry) + sizeof(uint32_t);

static bool allocate(heap_t *h, int capacity)
{
    size_t n = size_t(capacity);
    char *block = static_cast<char *>(aligned_alloc(kLine, kBytesPerSlot * n));
    if (!block)
        return false;
    h->slots = reinterpret_cast<heap_slot *>(block);
    block += sizeof(heap_slot) * n;
    h->cells = reinterpret_cast<heap_cell *>(block);
    block += 2 * sizeof(heap_cell) * n;
    h->entries = reinterpret_cast<heap_entry *>(block);
    block += sizeof(heap_entry) * n;
    h->free_ids = reinterpret_cast<uint32_t *>(block);
    memset(h->cells, 0, sizeof(heap_cell) * 2 * n);
    h->capacity = capacity;
    h->cell_mask = uint32_t(2 * n - 1);
    return true;
}

// Doubles the block. The old cells are read in order and hold every hash,
// so the index is refilled without calling the hash function.
static bool grow(heap_t *h)
{
    if (h->capacity > INT32_MAX / 4)
        return false;
    heap_t old = *h;
    if (!allocate(h, old.capacity * 2))
        return false;
    memcpy(h->slots, old.slots, sizeof(heap_slot) * (size_t(old.used) + 1));
    memcpy(h->entries, old.entries, sizeof(heap_entry) * old.next_id);
    memcpy(h->free_ids, old.free_ids, sizeof(uint32_t) * old.free_count);
    for (size_t c = 0; c <= old.cell_mask; ++c) {
        const heap_cell &cell = old.cells[c];
        if (!cell.id)
            continue;
        uint32_t i = cell.hash & h->cell_mask;
        while (h->cells[i].id)
            i = (i + 1) & h->cell_mask;
        h->cells[i] = cell;
    }
    free(old.slots);
    return true;
}

// Every id in use belongs to a slot. With no slot left, numbering starts
// over, so that a heap filled again after it was emptied writes its
// records in order rather than in the order the last ones left.
static uint32_t take_id(heap_t *h)
{
    if (h->used == 0) {
        h->next_id = 0;
        h->free_count = 0;
    }
    return h->free_count ? h->free_ids[--h->free_count] : h->next_id++;
}

static void give_back_id(heap_t *h, uint32_t id)
{
    h->free_ids[h->free_count++] = id;
}

// Keeps the live slots only and puts them back in heap order.
static void rebuild(heap_t *h)
{
    size_t kept = 0;
    for (size_t k = 1; k <= size_t(h->used); ++k) {
        if (h->entries[h->slots[k].id].live)
            h->slots[++kept] = h->slots[k];
        else
            give_back_id(h, h->slots[k].id);
    }
    h->used = int(kept);
    for (size_t k = kept / 2; k >= 1; --k)
        sift_down(h, k);
}

// Restores the rule that the top slot is live after elements died: dead
// slots are dropped from the top, or, when they outnumber the live ones,
// all at once.
static void settle(heap_t *h)
{
    if (h->used - h->count > h->count + kSpareDead) {
        rebuild(h);
        return;
    }
    while (h->used > h->count && !h->entries[h->slots[1].id].live) {
        give_back_id(h, h->slots[1].id);
        remove_top(h);
    }
}

// Elements up to 16 are small integers, not objects, and are not released.
static void release(const heap_t *h, void *element)
{
    if (h->free_fn && reinterpret_cast<uintptr_t>(element) > 16)
        h->free_fn(element);
}

heap_t *heap_create(hash_func_t hf, hash_cmp_t cf, hash_destr_t free_fn)
{
    heap_t *h = static_cast<heap_t *>(calloc(1, sizeof(heap_t)));
    if (!h || !allocate(h, kInitialSlots)) {
        free(h);
        return nullptr;
    }
    h->hash = hf == hash_intvalue ? nullptr : hf;
    h->cmp = cf == hash_intcmp ? nullptr : cf;
    h->free_fn = free_fn;
    return h;
}

// An element equal to a stored one takes over the stored one's index cell;
// the stored one's record dies and is released, unless it is the new
// element itself, which thereby only moves to its new priority behind
// elements of equal priority, as a fresh insert would.
int heap_insert(heap_t *h, double priority, void *element)
{
    if (!h || (h->used + 1 == h->capacity && !grow(h)))
        return -1;
    uint32_t hash = hash_of(h, element);
    uint32_t c = probe(h, element, hash);
    bool replaced = h->cells[c].id != 0;
    if (replaced) {
        void *stored = h->cells[c].element;
        h->entries[h->cells[c].id - 1].live = 0;
        h->count--;
        if (stored != element)
            release(h, stored);
    }
    uint32_t id = take_id(h);
    h->cells[c] = heap_cell{element, hash, id + 1};
    h->entries[id] = heap_entry{h->next_order++, 1, priority};
    h->count++;
    sift_up(h, size_t(++h->used), heap_slot{priority, id, hash});
    if (replaced)
        settle(h);
    return 0;
}

void *heap_top(heap_t *h, double *priority)
{
    if (!h || !h->count)
        return nullptr;
    if (priority)
        *priority = h->slots[1].priority;
    return h->cells[cell_of(h, h->slots[1])].element;
}

double *heap_top_prior(heap_t *h)
{
    return h && h->count ? &h->slots[1].priority : nullptr;
}

// The top's index cell is fetched while the slots are reordered.
void *heap_pop(heap_t *h, double *priority)
{
    if (!h || !h->count)
        return nullptr;
    heap_slot top = h->slots[1];
    __builtin_prefetch(&h->cells[top.hash & h->cell_mask]);
    remove_top(h);
    uint32_t c = cell_of(h, top);
    void *element = h->cells[c].element;
    unindex_at(h, c);
    give_back_id(h, top.id);
    h->count--;
    if (h->used > h->count)
        settle(h);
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
        *priority = h->entries[c.id - 1].priority;
    return c.element;
}

int heap_delete(heap_t *h, const void *element)
{
    if (!h)
        return 0;
    uint32_t c = probe(h, element, hash_of(h, element));
    if (!h->cells[c].id)
        return 0;
    void *stored = h->cells[c].element;
    h->entries[h->cells[c].id - 1].live = 0;
    h->count--;
    unindex_at(h, c);
    settle(h);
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
    for (size_t c = 0; c <= h->cell_mask; ++c) {
        if (h->cells[c].id)
            release(h, h->cells[c].element);
    }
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

// Dead slots are passed over.
void *heap_iterator_next(heap_iterator *it, double *priority)
{
    if (!it)
        return nullptr;
    heap_t *h = it->heap;
    while (it->next <= h->used) {
        const heap_slot &s = h->slots[it->next++];
        if (!h->entries[s.id].live)
            continue;
        if (priority)
            *priority = s.priority;
        return h->cells[cell_of(h, s)].element;
    }
    return nullptr;
}

void heap_iterator_destroy(heap_iterator *it)
{
    free(it);
}
