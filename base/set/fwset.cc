/*
 * Reference-counted sets, each with a name atom and an optional singly linked list of name/value
 * nodes kept in insertion order with head, tail and count. Lookups walk from the head, so the
 * first match wins: set replaces the value of the first matching node or appends, and removal
 * unlinks a node without touching its value set. fwset_save, fwset_destroy and the Fwset holder
 * raise and lower count_ and free a set once it is released to zero. A process-wide callback can
 * supply a value when a name lookup fails, and the set lock is a recursive wrapper over the atom
 * lock.
 */
#include "base/set/fwset.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

// When a set at this address is freed, fwset_debug_hook prints a line to stderr first.
fwset *fwset_debug_addr;
static fwset_getfail_cb g_getfail_cb;

// Adding stops here so that a count can never wrap.
static constexpr int32_t kMaxCount = 0x7ffffff6;

// Pointers below this value are markers some callers use, never sets.
static bool is_marker(const fwset *set)
{
    return reinterpret_cast<uintptr_t>(set) < 10;
}

// Sets and their list parts are allocated with malloc and released with free.
void *fwset::operator new(size_t size)
{
    return malloc(size);
}
void fwset::operator delete(void *p)
{
    free(p);
}
void *fwattrlist::operator new(size_t size)
{
    return malloc(size);
}
void fwattrlist::operator delete(void *p)
{
    free(p);
}
void *fwattrnode::operator new(size_t size)
{
    return malloc(size);
}
void fwattrnode::operator delete(void *p)
{
    free(p);
}
void *fwattribute::operator new(size_t size)
{
    return malloc(size);
}
void fwattribute::operator delete(void *p)
{
    free(p);
}

void fwset_debug_hook()
{
    fputs("debug hook called\n", stderr);
}

void fwset::hold()
{
    // The count saturates at kMaxCount, and further holds are then ignored.
    if (count_ <= kMaxCount - 1)
        ++count_;
}

fwset *fwset_save(fwset *set)
{
    if (set)
        set->hold();
    return set;
}

// Drops one hold; returns true when the set reached 0 and must be freed.
static bool release_hold(fwset *set)
{
    return set->drop() <= 0;
}

static void free_set(fwset *set)
{
    if (set == fwset_debug_addr)
        fwset_debug_hook();
    delete set;
}

// Markers return 0 untouched. A set still held returns its remaining count; otherwise it is freed
// under the set lock and 0 is returned.
int fwset_destroy(fwset *set)
{
    if (is_marker(set))
        return 0;
    if (!release_hold(set))
        return set->getcount();
    fwset_lock();
    free_set(set);
    fwset_unlock();
    return 0;
}

Fwset::Fwset(fwset *set) : set_(set)
{
    fwset_save(set_);
}

Fwset::Fwset(const Fwset &other) : set_(other.set_)
{
    fwset_save(set_);
}

// Frees without taking the set lock, unlike fwset_destroy.
Fwset::~Fwset()
{
    if (!is_marker(set_) && release_hold(set_))
        free_set(set_);
}

Fwset &Fwset::operator=(fwset *set)
{
    // The new set is held before the old one is released, so assigning the set already held never
    // frees it in between.
    fwset_save(set);
    fwset *old = set_;
    set_ = set;
    fwset_destroy(old);
    return *this;
}

Fwset &Fwset::operator=(const Fwset &other)
{
    return *this = other.set_;
}

fwset::fwset() : name_(FwAtom::EMPTY_STRING_ATOM), attrs_(nullptr), count_(0) {}

// The node list is built in the given order and each fwattribute is deleted once moved, though the
// pointer array itself is not. With n of 0 or less no list is made.
fwset::fwset(const FwAtom &name, fwattribute **attrs, int n) : name_(name), attrs_(nullptr), count_(0)
{
    if (n <= 0)
        return;
    makeattr();
    for (int i = 0; i < n; ++i) {
        fwattribute *a = attrs[i];
        auto *node = new fwattrnode{nullptr, a->name, a->value};
        if (attrs_->tail)
            attrs_->tail->next = node;
        else
            attrs_->head = node;
        attrs_->tail = node;
        attrs_->count++;
        delete a;
    }
}

// Frees the nodes and the list only; the member sets are left alone.
fwset::~fwset()
{
    if (!attrs_)
        return;
    fwattrnode *node = attrs_->head;
    while (node) {
        fwattrnode *next = node->next;
        delete node;
        node = next;
    }
    delete attrs_;
}

void fwset::makeattr()
{
    if (!attrs_)
        attrs_ = new fwattrlist{nullptr, nullptr, 0};
}

// Index 0 is the head; a negative index or one past the end gives null, and the callback is not
// consulted.
fwset *fwset::get(int index)
{
    if (!attrs_ || index < 0)
        return nullptr;
    for (fwattrnode *n = attrs_->head; n; n = n->next)
        if (index-- == 0)
            return n->value;
    return nullptr;
}

FwAtom fwset::getattrnamea(int index) const
{
    if (attrs_ && index >= 0)
        for (fwattrnode *n = attrs_->head; n; n = n->next)
            if (index-- == 0)
                return n->name;
    return FwAtom::NULL_ATOM;
}

const char *fwset::getattrname(int index) const
{
    if (attrs_ && index >= 0)
        for (fwattrnode *n = attrs_->head; n; n = n->next)
            if (index-- == 0)
                return n->name;
    return "";
}

// If the first node of the name has a null value the search stops there, later nodes of that name
// are not tried, and the callback is consulted.
fwset *fwset::get(const FwAtom &name)
{
    if (attrs_)
        for (fwattrnode *n = attrs_->head; n; n = n->next)
            if (n->name == name) {
                if (n->value)
                    return n->value;
                break;
            }
    return g_getfail_cb ? g_getfail_cb(name, this) : nullptr;
}

// A null name matches members of any name; the value's own name must equal value_name. No callback
// is used.
fwset *fwset::get(const FwAtom &name, const FwAtom &value_name)
{
    if (!attrs_)
        return nullptr;
    for (fwattrnode *n = attrs_->head; n; n = n->next) {
        fwset *v = n->value;
        if ((name.IsNull() || n->name == name) && v && v->getnamea() == value_name)
            return v;
    }
    return nullptr;
}

int fwset::append(const FwAtom &name, fwset *value)
{
    if (!value)
        return -1;
    makeattr();
    auto *node = new fwattrnode{nullptr, name, value};
    if (attrs_->tail)
        attrs_->tail->next = node;
    else
        attrs_->head = node;
    attrs_->tail = node;
    attrs_->count++;
    return 0;
}

// Returns 1 when the first node of the name was updated, 0 when appended and -1 for a null value.
int fwset::set(const FwAtom &name, fwset *value)
{
    if (!value)
        return -1;
    if (attrs_)
        for (fwattrnode *n = attrs_->head; n; n = n->next)
            if (n->name == name) {
                if (n->value != value)
                    n->value = value;
                return 1;
            }
    return append(name, value);
}

int fwset::setobj(fwset *value, const FwAtom &name)
{
    // A null name is stored as the empty name, so such values become list items.
    FwAtom key = name.IsNull() ? FwAtom::EMPTY_STRING_ATOM : name;
    if (attrs_ && value)
        for (fwattrnode *n = attrs_->head; n; n = n->next) {
            fwset *v = n->value;
            if (n->name == key && v && v->getnamea() == value->getnamea()) {
                if (v != value)
                    n->value = value;
                return 0;
            }
        }
    append(key, value);
    return 1;
}

int fwset::rename(const FwAtom &oldname, const FwAtom &newname)
{
    if (attrs_)
        for (fwattrnode *n = attrs_->head; n; n = n->next)
            if (n->name == oldname) {
                n->name = newname;
                return 1;
            }
    return 0;
}

// Keeps head and tail right: removing the only node leaves both null while the empty list object
// stays allocated.
void fwset::unlink(fwattrnode *prev, fwattrnode *node)
{
    if (prev)
        prev->next = node->next;
    else
        attrs_->head = node->next;
    if (attrs_->tail == node)
        attrs_->tail = prev;
    attrs_->count--;
    delete node;
}

int fwset::remove(const FwAtom &name)
{
    if (!attrs_)
        return -1;
    fwattrnode *prev = nullptr;
    for (fwattrnode *n = attrs_->head; n; prev = n, n = n->next)
        if (n->name == name) {
            unlink(prev, n);
            return 0;
        }
    return -1;
}

// Returns 0 whenever the list is non-empty, even if the index is past the end and nothing was
// removed.
int fwset::remove(int index)
{
    if (!attrs_ || !attrs_->head)
        return -1;
    fwattrnode *prev = nullptr;
    for (fwattrnode *n = attrs_->head; n; prev = n, n = n->next)
        if (index-- == 0) {
            unlink(prev, n);
            break;
        }
    return 0;
}

long fwsetsize(fwset *set)
{
    if (!set)
        return 0;
    fwattrlist *l = set->getattrlist();
    if (!l || l->count == 0)
        return 12;
    // Two leaf members give 12 * 2 + 24 + 12 + 12 = 72; a set with no members counts 12.
    long total = 12L * l->count + 24;
    for (fwattrnode *n = l->head; n; n = n->next)
        total += fwsetsize(n->value);
    return total;
}

fwset_getfail_cb SetGlobalGetFailureCB(fwset_getfail_cb fn)
{
    // The previous callback is returned so a caller can restore it.
    fwset_getfail_cb old = g_getfail_cb;
    g_getfail_cb = fn;
    return old;
}

fwset_getfail_cb GetGlobalGetFailureCB()
{
    return g_getfail_cb;
}

// The set lock. The owner is kept as a per-thread address; plain pthread
// primitives are used because this layer sits below the run-time.
static thread_local char tl_self;
// The address of a thread-local char tells threads apart; g_set_depth is touched only by the
// owner.
static std::atomic<uintptr_t> g_set_owner{0};
static int g_set_depth;

int fwset_lock()
{
    uintptr_t self = reinterpret_cast<uintptr_t>(&tl_self);
    // Re-entry by the owner just deepens the hold: lock, lock, unlock leaves the lock held at
    // depth 1.
    if (g_set_owner.load(std::memory_order_relaxed) == self && g_set_depth > 0) {
        ++g_set_depth;
        return 0;
    }
    if (fwatom_lock() != 0)
        return -1;
    g_set_depth = 1;
    g_set_owner.store(self, std::memory_order_relaxed);
    return 0;
}

int fwset_unlock()
{
    uintptr_t self = reinterpret_cast<uintptr_t>(&tl_self);
    // A thread that does not own the lock gets -1 and changes nothing.
    if (g_set_owner.load(std::memory_order_relaxed) != self || g_set_depth == 0)
        return -1;
    // The atom lock is released only when the outermost unlock brings the depth to 0.
    if (--g_set_depth == 0) {
        g_set_owner.store(0, std::memory_order_relaxed);
        fwatom_unlock();
    }
    return 0;
}
