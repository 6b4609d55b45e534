// Name scopes used while a set tree is written or read: a stack of the sets
// currently open and the definitions made so far, each visible exactly as
// long as the set in which it was made is still open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

struct fwset;

// One definition of a key; chains are kept newest first.
struct FwScopeEntry {
    int depth;
    int generation;
    fwset *set;
    FwScopeEntry *next;
};

unsigned int FwScopeHashKeyFunc(const void *key, intptr_t arg);

class FwScope {
public:
    static constexpr int kMaxDepth = 64;

    explicit FwScope(fwset *root);
    ~FwScope();
    FwScope(const FwScope &) = delete;
    FwScope &operator=(const FwScope &) = delete;

    int Push(fwset *set);
    int Pop();
    fwset *GetTop() const { return top_ >= 0 ? stack_[top_] : nullptr; }
    int GetDepth() const { return top_; }
    int Add(uintptr_t key, fwset *set);
    fwset *Get(uintptr_t key);

private:
    struct KeyHash {
        size_t operator()(uintptr_t key) const
        {
            return FwScopeHashKeyFunc(reinterpret_cast<const void *>(key), 0);
        }
    };

    int32_t generation_[kMaxDepth];
    fwset *stack_[kMaxDepth];
    int top_;
    // A scope lives for one read or write of a set, most of them small: the
    // map starts empty and grows with the definitions, and teardown visits
    // only the chains it holds. Its prime bucket counts use every bit of the
    // key hash, so the aligned addresses used as keys spread well.
    std::unordered_map<uintptr_t, FwScopeEntry *, KeyHash> defs_;
};

int cs_pushscope(FwScope *scope, fwset *set);
int cs_popscope(FwScope *scope);
fwset *cs_topscope(FwScope *scope);
void cs_stack_destroy(FwScope *scope);
fwset *cs_inscope(FwScope *scope, const char *name);
FwScope *cs_namesp(FwScope *scope, fwset *names);

// Builds or extends a scope with the predefined sets of a namespace set:
// each value set of the namespace lists definitions under the empty name.
// Keys are name atoms (flag 0) or set addresses (flag non-zero).
FwScope *sio_namesp(FwScope *scope, fwset *names, int flag);
