/*
 * Doubly linked list whose handle holds a header pointer and the first node; the header keeps the
 * count, the last node, the element destructor and the comparator. Every insert goes through
 * link_after and every removal through unlink, which keep first, last and count in step. Ordered
 * inserts, lookups, deletions by value and sorts read both order and equality through one
 * comparator that returns 1 for equal and -1 for smaller. Delete and destroy release elements
 * through the destructor; remove and dequeue hand them out unreleased.
 */
#include "base/container/lst.h"

#include <cstdint>
#include <cstdlib>

struct lst_header {
    int count;
    lst_node_t *last;
    lst_destr_t destr;
    lst_cmp_t cmp;
    // Stays null from calloc; lst_concat compares it.
    void *pool;
};

struct lst_node_t {
    void *data;
    lst_node_t *next;
    lst_node_t *prev;
};

// The handle's second word is the first node, so the handle can stand as
// the node in front of the first one.
struct lst_t {
    lst_header *hdr;
    lst_node_t *first;
};

static bool is_handle(const lst_t *list, const lst_node_t *node)
{
    // Only the address is compared, so the handle cast to a node works as a position marker in
    // front of the first node.
    return static_cast<const void *>(node) == static_cast<const void *>(list);
}

// Without a comparator elements are signed 32-bit integers.
static int compare(const lst_header *h, void *a, void *b)
{
    if (h->cmp)
        return h->cmp(a, b);
    // Both values are cut to 32 bits and follow the comparator's convention: 3 against 5 gives -1,
    // 5 against 3 gives 0, equal values give 1.
    int32_t x = static_cast<int32_t>(reinterpret_cast<intptr_t>(a));
    int32_t y = static_cast<int32_t>(reinterpret_cast<intptr_t>(b));
    if (x == y)
        return 1;
    return x < y ? -1 : 0;
}

static bool equal(const lst_header *h, void *key, void *element)
{
    // Only a comparator result of exactly 1 counts as equal; without a comparator the pointers
    // themselves are compared.
    return h->cmp ? h->cmp(key, element) == 1 : key == element;
}

static bool sorts_after(int rc)
{
    // Any result other than equal or smaller, such as 0 or a comparator's 2, places the first
    // element after the second.
    return rc != 1 && rc != -1;
}

lst_t *lst_create_destr(lst_destr_t destr)
{
    lst_t *list = static_cast<lst_t *>(calloc(1, sizeof(lst_t)));
    if (!list)
        return nullptr;
    list->hdr = static_cast<lst_header *>(calloc(1, sizeof(lst_header)));
    if (!list->hdr) {
        free(list);
        return nullptr;
    }
    list->hdr->destr = destr;
    return list;
}

lst_t *lst_create()
{
    return lst_create_destr(nullptr);
}

// The pool argument is ignored, so the header's pool stays null as with lst_create_destr.
lst_t *lst_create_with_pool(void *, lst_destr_t destr)
{
    return lst_create_destr(destr);
}

int lst_init_pool()
{
    return 0;
}

void lst_set_comparator(lst_t *list, lst_cmp_t cmp)
{
    // The comparator also decides equality for lookups and deletions by value, so setting it after
    // sorted inserts changes how the stored elements are matched and ordered.
    if (list)
        list->hdr->cmp = cmp;
}

// Links a new node between prev (null: at the front) and prev's successor.
static lst_node_t *link_after(lst_t *list, lst_node_t *prev, void *element)
{
    lst_node_t *node = static_cast<lst_node_t *>(calloc(1, sizeof(lst_node_t)));
    if (!node)
        return nullptr;
    node->data = element;
    node->prev = prev;
    // With a null prev the node goes in front of the current first node; a node without a
    // successor becomes the new last.
    node->next = prev ? prev->next : list->first;
    if (node->next)
        node->next->prev = node;
    else
        list->hdr->last = node;
    if (prev)
        prev->next = node;
    else
        list->first = node;
    list->hdr->count++;
    return node;
}

static void unlink(lst_t *list, lst_node_t *node)
{
    // The node's own links and element are left alone for the caller, which frees the node and
    // decides about the element. Nothing checks that the node belongs to this list.
    if (node->prev)
        node->prev->next = node->next;
    else
        list->first = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        list->hdr->last = node->prev;
    list->hdr->count--;
}

// Creates a missing list for the inserting calls; frees it again when the
// insertion then fails, so a failed call leaves everything as it was.
static lst_t *insert_linked(lst_t *list, bool at_end, void *element)
{
    bool created = !list;
    if (created && !(list = lst_create()))
        return nullptr;
    if (!link_after(list, at_end ? list->hdr->last : nullptr, element)) {
        if (created)
            lst_destroy(list);
        return nullptr;
    }
    return list;
}

lst_t *lst_insert_at_start(lst_t *list, void *element)
{
    return insert_linked(list, false, element);
}

lst_t *lst_insert(lst_t *list, void *element)
{
    return insert_linked(list, false, element);
}

lst_t *lst_insert_at_end(lst_t *list, void *element)
{
    return insert_linked(list, true, element);
}

lst_t *lst_insert_before(lst_t *list, lst_node_t *node, void *element)
{
    // A null list, a null node, the handle or the first node all mean the front; a null list is
    // created there.
    if (!list || !node || is_handle(list, node) || node == list->first)
        return lst_insert_at_start(list, element);
    return link_after(list, node->prev, element) ? list : nullptr;
}

lst_t *lst_insert_after(lst_t *list, lst_node_t *node, void *element)
{
    if (!list || !node || is_handle(list, node))
        return lst_insert_at_start(list, element);
    if (node == list->hdr->last)
        return lst_insert_at_end(list, element);
    return link_after(list, node, element) ? list : nullptr;
}

lst_node_t *lst_append(lst_t *list, lst_node_t *node, void *element)
{
    if (!list)
        return nullptr;
    // Returns the new node, not the list, and never creates a list. An empty list ignores node,
    // and a null node means the end.
    if (!list->first || is_handle(list, node))
        return link_after(list, nullptr, element);
    return link_after(list, node ? node : list->hdr->last, element);
}

// Walks to the first element not smaller (ascending) or not greater
// (descending) than the new one and inserts in front of it, so equal
// elements go in front of those already present.
static lst_t *insert_sorted(lst_t *list, void *element, bool descending, bool unique, int *found)
{
    bool created = !list;
    if (created && !(list = lst_create()))
        return nullptr;
    lst_node_t *prev = nullptr;
    lst_node_t *node = list->first;
    for (; node; prev = node, node = node->next) {
        int rc = compare(list->hdr, element, node->data);
        // Example, ascending 1,3,5 with a new 3: against 1 the result is 0 and the walk goes on,
        // against the old 3 it is 1 and stops, so the new 3 links after 1.
        bool stop = descending ? rc != -1 : !sorts_after(rc);
        if (!stop)
            continue;
        // A unique insert that meets an equal element returns without storing the new one; only
        // the _ex form tells the caller, through found.
        if (rc == 1 && unique) {
            if (found)
                *found = 1;
            return list;
        }
        break;
    }
    if (!link_after(list, prev, element)) {
        if (created)
            lst_destroy(list);
        return nullptr;
    }
    return list;
}

lst_t *lst_insert_ascending(lst_t *list, void *element)
{
    return insert_sorted(list, element, false, false, nullptr);
}

lst_t *lst_insert_ascending_unique(lst_t *list, void *element)
{
    return insert_sorted(list, element, false, true, nullptr);
}

lst_t *lst_insert_descending(lst_t *list, void *element)
{
    return insert_sorted(list, element, true, false, nullptr);
}

lst_t *lst_insert_ascending_unique_ex(lst_t *list, void *element, int *found)
{
    // Unlike the other sorted inserts this one needs an existing list. found is cleared first, so
    // it ends as 1 only when an equal element was already present.
    if (!list || !found)
        return nullptr;
    *found = 0;
    return insert_sorted(list, element, false, true, found);
}

lst_node_t *lst_first(lst_t *list)
{
    return list ? list->first : nullptr;
}

lst_node_t *lst_last(lst_t *list)
{
    return list ? list->hdr->last : nullptr;
}

lst_node_t *lst_next(lst_node_t *node)
{
    return node ? node->next : nullptr;
}

lst_node_t *lst_prev(lst_node_t *node)
{
    return node ? node->prev : nullptr;
}

void *lst_data(lst_node_t *node)
{
    return node ? node->data : nullptr;
}

int lst_nelements(lst_t *list)
{
    return list ? list->hdr->count : 0;
}

static lst_node_t *after(lst_t *list, lst_node_t *node)
{
    // A null node and the handle both start from the first node.
    return !node || is_handle(list, node) ? list->first : node->next;
}

lst_node_t *lst_iterate(lst_t *list, lst_node_t *node, void **element)
{
    if (!list)
        return nullptr;
    lst_node_t *next = after(list, node);
    if (next && element)
        *element = next->data;
    return next;
}

lst_node_t *lst_getnth(lst_t *list, int n)
{
    if (!list || n < 1)
        return nullptr;
    lst_node_t *node = list->first;
    // Counts from 1: n of 1 gives the first node, n of 3 moves on twice, and an n past the count
    // gives null.
    while (node && --n > 0)
        node = node->next;
    return node;
}

lst_node_t *lst_lookup(lst_t *list, lst_node_t *node, void *key, void **element)
{
    if (!list)
        return nullptr;
    // The search starts after node, so passing back the returned node finds the next match.
    for (lst_node_t *n = after(list, node); n; n = n->next) {
        if (!equal(list->hdr, key, n->data))
            continue;
        if (element)
            *element = n->data;
        return n;
    }
    return nullptr;
}

int lst_delete(lst_t *list, lst_node_t *node)
{
    if (!list || !node)
        return -1;
    unlink(list, node);
    if (list->hdr->destr)
        list->hdr->destr(node->data);
    free(node);
    return 0;
}

static int delete_values(lst_t *list, void *value, bool all)
{
    if (!list)
        return -1;
    int rc = -1;
    lst_node_t *node = list->first;
    while (node) {
        // Saved before the delete, because lst_delete frees the node.
        lst_node_t *next = node->next;
        if (equal(list->hdr, value, node->data)) {
            lst_delete(list, node);
            rc = 0;
            if (!all)
                break;
        }
        node = next;
    }
    // 0 when at least one element was deleted, -1 when none matched.
    return rc;
}

int lst_delete_val_one(lst_t *list, void *value)
{
    return delete_values(list, value, false);
}

int lst_delete_val_all(lst_t *list, void *value)
{
    return delete_values(list, value, true);
}

static int take_out(lst_t *list, lst_node_t *node, void **element)
{
    if (!node)
        return 0;
    unlink(list, node);
    if (element)
        *element = node->data;
    // Unlike lst_delete, the element does not go to the destructor; the caller now holds it.
    free(node);
    return 1;
}

int lst_remove_at_start(lst_t *list, void **element)
{
    return list ? take_out(list, list->first, element) : 0;
}

int lst_dequeue2(lst_t *list, void **element)
{
    return lst_remove_at_start(list, element);
}

int lst_remove_at_end(lst_t *list, void **element)
{
    return list ? take_out(list, list->hdr->last, element) : 0;
}

void *lst_dequeue(lst_t *list)
{
    void *element = nullptr;
    // Null for an empty list and equally for a stored null element.
    return lst_remove_at_start(list, &element) ? element : nullptr;
}

lst_t *lst_concat(lst_t *a, lst_t *b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    // Lists with different destructors, comparators or pools are refused, and both stay as they
    // were.
    if (a->hdr->destr != b->hdr->destr || a->hdr->cmp != b->hdr->cmp || a->hdr->pool != b->hdr->pool)
        return nullptr;
    if (b->first) {
        b->first->prev = a->hdr->last;
        if (a->hdr->last)
            a->hdr->last->next = b->first;
        else
            a->first = b->first;
        a->hdr->last = b->hdr->last;
        a->hdr->count += b->hdr->count;
    }
    // b's nodes now belong to a, so only b's handle and header are freed, and b is gone after the
    // call.
    free(b->hdr);
    free(b);
    return a;
}

static bool belongs_after(const lst_header *h, void *element, void *pivot, bool descending)
{
    int rc = compare(h, element, pivot);
    // Ascending puts greater elements after the pivot and descending puts smaller ones there, so
    // equal elements stay in front of it either way.
    return descending ? rc == -1 : sorts_after(rc);
}

// Quicksort over the n nodes from first to last that moves elements between
// nodes. The first element is the pivot; scans from both ends fill the hole
// it leaves. Only the smaller part is sorted by recursion and the larger one
// by the loop, so the stack depth stays logarithmic even on sorted input.
static void sort_range(const lst_header *h, lst_node_t *first, lst_node_t *last, int n, bool descending)
{
    while (n > 1) {
        void *pivot = first->data;
        lst_node_t *i = first;
        lst_node_t *j = last;
        int pos = 0;
        // The hole starts at first, where the pivot was taken. j walks back over elements that
        // belong after the pivot and moves the next one into the hole at i; i then walks forward
        // over those that belong in front and moves the next one into the hole at j. They meet
        // where the pivot belongs, and pos counts i's steps from first.
        while (i != j) {
            while (i != j && belongs_after(h, j->data, pivot, descending))
                j = j->prev;
            if (i == j)
                break;
            i->data = j->data;
            i = i->next;
            pos++;
            while (i != j && !belongs_after(h, i->data, pivot, descending)) {
                i = i->next;
                pos++;
            }
            if (i == j)
                break;
            j->data = i->data;
            j = j->prev;
        }
        // Example, ascending 3,5,1,4,2: 2 fills the first hole, 5 the last, 1 the second, and the
        // pivot lands third, giving 2,1,3,4,5 with before 2 and behind 2.
        i->data = pivot;
        int before = pos;
        int behind = n - pos - 1;
        // An empty part gets a node from outside the range, but with n of 0 the loop never reads
        // it.
        if (before < behind) {
            sort_range(h, first, i->prev, before, descending);
            first = i->next;
            n = behind;
        } else {
            sort_range(h, i->next, last, behind, descending);
            last = i->prev;
            n = before;
        }
    }
}

void lst_sort_ascending(lst_t *list)
{
    // Only data moves between nodes, so a node a caller holds may carry a different element
    // afterwards. An empty list has count 0, so nothing is read.
    if (list)
        sort_range(list->hdr, list->first, list->hdr->last, list->hdr->count, false);
}

void lst_sort_descending(lst_t *list)
{
    if (list)
        sort_range(list->hdr, list->first, list->hdr->last, list->hdr->count, true);
}

void lst_destroy(lst_t *list)
{
    if (!list)
        return;
    lst_node_t *node = list->first;
    while (node) {
        lst_node_t *next = node->next;
        if (list->hdr->destr)
            list->hdr->destr(node->data);
        free(node);
        node = next;
    }
    free(list->hdr);
    free(list);
}
