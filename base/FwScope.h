// Name scopes used while a set tree is written or read: a stack of the sets
// currently open and the definitions made so far, each visible exactly as
// long as the set in which it was made is still open.
#pragma once

#include <cstdint>

struct fwset;
struct hv_hash;

// One definition of a key; chains are kept newest first.
struct FwScopeEntry {
    int depth;
    int generation;
    fwset *set;
    FwScopeEntry *next;
};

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
    int32_t generation_[kMaxDepth];
    fwset *stack_[kMaxDepth];
    int top_;
    hv_hash *defs_;
};

unsigned int FwScopeHashKeyFunc(const void *key, intptr_t arg);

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
