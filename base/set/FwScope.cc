/*
 * Tracks which definitions are visible while a set tree is read or written: a stack of the open
 * sets plus a map from key to a newest-first chain of definitions. Each definition records the
 * depth and that depth's generation at the time of Add. Push raises the generation of the depth it
 * enters, so once a set is popped and another is pushed at the same depth, the old definitions are
 * stale. Get drops stale entries from the head of the chain lazily. The cs_ functions wrap these
 * methods, and sio_namesp seeds a scope from a namespace set.
 */
#include "base/set/FwScope.h"

#include <cstdlib>
#include <cstring>

#include "base/set/FwAtom.h"
#include "base/set/fwset.h"
#include "base/set/internal/sio_state.h"
#include "base/set/sio.h"

unsigned int FwScopeHashKeyFunc(const void *key, intptr_t)
{
    uintptr_t k = reinterpret_cast<uintptr_t>(key);
    // Folds the high bits into the low ones, since aligned addresses have zero low bits.
    return static_cast<unsigned int>(k + (k >> 16));
}

static void free_chain(FwScopeEntry *e)
{
    while (e) {
        FwScopeEntry *next = e->next;
        free(e);
        e = next;
    }
}

// The root sits at depth 0. Push never enters depth 0, so its generation stays 0.
FwScope::FwScope(fwset *root) : top_(0)
{
    memset(generation_, 0, sizeof generation_);
    memset(stack_, 0, sizeof stack_);
    stack_[0] = root;
}

FwScope::~FwScope()
{
    for (auto &def : defs_)
        free_chain(def.second);
}

int FwScope::Push(fwset *set)
{
    // Fails once top_ reaches kMaxDepth - 1, which is 63.
    if (top_ + 1 >= kMaxDepth)
        return -1;
    ++top_;
    generation_[top_]++;
    stack_[top_] = set;
    return top_;
}

int FwScope::Pop()
{
    if (top_ < 0)
        return -1;
    // Pop leaves the generation unchanged. Entries at the popped depth are stale through depth >
    // top_ until the next Push there raises the generation. For example, a definition added at
    // depth 2 with generation 1, then Pop and Push back to depth 2 (generation 2), fails 1 < 2.
    stack_[top_] = nullptr;
    return --top_;
}

int FwScope::Add(uintptr_t key, fwset *set)
{
    if (top_ < 0)
        return -1;
    auto *e = static_cast<FwScopeEntry *>(malloc(sizeof(FwScopeEntry)));
    if (!e)
        return -1;
    FwScopeEntry *&head = defs_[key];
    e->depth = top_;
    e->generation = generation_[top_];
    e->set = set;
    e->next = head;
    head = e;
    return top_;
}

fwset *FwScope::Get(uintptr_t key)
{
    auto found = defs_.find(key);
    if (found == defs_.end())
        return nullptr;
    // Stale definitions (their set was popped) are dropped from the chain head.
    FwScopeEntry *e = found->second;
    while (e && (e->depth > top_ || e->generation < generation_[e->depth])) {
        FwScopeEntry *next = e->next;
        free(e);
        e = next;
    }
    if (!e) {
        defs_.erase(found);
        return nullptr;
    }
    found->second = e;
    return e->set;
}

int cs_pushscope(FwScope *scope, fwset *set)
{
    return scope->Push(set);
}

int cs_popscope(FwScope *scope)
{
    return scope->Pop();
}

fwset *cs_topscope(FwScope *scope)
{
    return scope->GetTop();
}

void cs_stack_destroy(FwScope *scope)
{
    delete scope;
}

fwset *cs_inscope(FwScope *scope, const char *name)
{
    // Interning gives the same identity sio_namesp uses with flag 0, so only keys added by name
    // are found here.
    FwAtom atom(name);
    return scope->Get(atom.Identity());
}

FwScope *cs_namesp(FwScope *scope, fwset *names)
{
    return sio_namesp(scope, names, 0);
}

// The root of a scope made without a namespace; kept for the life of the process.
static fwset *empty_root()
{
    // A function-local static is made once, even with concurrent first calls. It is kept with
    // fwset_save and never released.
    static fwset *root = fwset_save(new fwset(FwAtom::EMPTY_STRING_ATOM, nullptr, 0));
    return root;
}

FwScope *sio_namesp(FwScope *scope, fwset *names, int flag)
{
    if (!scope) {
        if (!names)
            return new FwScope(empty_root());
        scope = new FwScope(names);
    }
    if (!names)
        return scope;
    // Old-style I/O forces keys by name whatever the flag is. Definitions land at the scope's
    // current depth, and a failed Add is ignored.
    bool by_name = flag == 0 || sio__oldstyle();
    fwset_iterator tables(names);
    while (fwset *table = tables.next()) {
        fwset_iterator defs(table, FwAtom::EMPTY_STRING_ATOM);
        while (fwset *def = defs.next()) {
            uintptr_t key = by_name ? def->getnamea().Identity() : reinterpret_cast<uintptr_t>(def);
            scope->Add(key, def);
        }
    }
    return scope;
}
