// Attribute sets: a name and an ordered list of attributes, each a name and a
// value that is again a set. Plain values are leaves: sets without attributes
// whose name is the value's text.
//
// Ownership: a new set has count 0 and belongs to its creator; every further
// holder (fwset_save, linking as an attribute value, a Fwset handle) adds 1.
#pragma once

#include <cstdint>

#include "base/set/FwAtom.h"

struct fwset;

// Holds one reference on a set (or nothing).
class Fwset {
public:
    Fwset() : set_(nullptr) {}
    Fwset(fwset *set); // NOLINT: a handle converts from a set pointer
    Fwset(const Fwset &other);
    ~Fwset();
    Fwset &operator=(fwset *set);
    Fwset &operator=(const Fwset &other);

    fwset *operator*() const { return set_; }
    operator fwset *() const { return set_; }

private:
    fwset *set_;
};

struct fwattrnode {
    fwattrnode *next;
    FwAtom name;
    Fwset value;

    static void *operator new(size_t size);
    static void operator delete(void *p);
};

struct fwattrlist {
    fwattrnode *head;
    fwattrnode *tail;
    int32_t count;

    static void *operator new(size_t size);
    static void operator delete(void *p);
};

// A detached attribute handed to the set constructor, which consumes it.
struct fwattribute {
    FwAtom name;
    Fwset value;

    static void *operator new(size_t size);
    static void operator delete(void *p);
};

using fwset_getfail_cb = fwset *(*)(const char *name, fwset *set);

struct fwset {
    fwset(); // the empty name, no attributes
    fwset(const FwAtom &name, fwattribute **attrs, int n);
    ~fwset();
    fwset(const fwset &) = delete;
    fwset &operator=(const fwset &) = delete;

    static void *operator new(size_t size);
    static void operator delete(void *p);

    const char *getname() const { return name_; }
    const FwAtom &getnamea() const { return name_; }
    void setname(const FwAtom &name) { name_ = name; }
    fwattrlist *getattrlist() const { return attrs_; }
    int getnattr() const { return attrs_ ? attrs_->count : 0; }
    int getcount() const { return count_; }
    void makeattr();

    fwset *get(int index);
    const char *getattrname(int index) const;
    FwAtom getattrnamea(int index) const;
    fwset *get(const FwAtom &name);
    fwset *get(const FwAtom &name, const FwAtom &value_name);

    int append(const FwAtom &name, fwset *value);
    int set(const FwAtom &name, fwset *value);
    int setobj(fwset *value, const FwAtom &name);
    int rename(const FwAtom &oldname, const FwAtom &newname);
    int remove(const FwAtom &name);
    int remove(int index);

    // Reference counting, used by fwset_save, fwset_destroy and Fwset.
    void hold();
    int drop() { return --count_; }

private:
    void unlink(fwattrnode *prev, fwattrnode *node);

    FwAtom name_;
    fwattrlist *attrs_;
    int32_t count_;
};

fwset *fwset_save(fwset *set);
int fwset_destroy(fwset *set);
long fwsetsize(fwset *set);

fwset *fwsetcopy(fwset *set, int depth);
fwset *fwsetcopy(fwset *set, int depth, const FwAtom &name);
fwset *fwsetcopy(fwset *set, int depth, const FwAtom &name, int scoped);
fwset *fwsetcopy_impl(fwset *set, int depth, const FwAtom &name, int scoped);

fwset_getfail_cb SetGlobalGetFailureCB(fwset_getfail_cb fn);
fwset_getfail_cb GetGlobalGetFailureCB();

// The set lock: process-wide and recursive for its owner. It also holds the
// atom lock so that the owner's atom work needs no further locking.
int fwset_lock();
int fwset_unlock();

extern fwset *fwset_debug_addr;
void fwset_debug_hook();

// Walks the attributes of one set, optionally only those of one name and only
// those whose value has an attribute of a given name.
class fwset_iterator {
public:
    fwset_iterator();
    explicit fwset_iterator(fwset *set);
    fwset_iterator(fwset *set, const FwAtom &name);
    fwset_iterator(fwset *set, const FwAtom &name, const FwAtom &value);

    void set(fwset *set);
    void set(fwset *set, const FwAtom &name);
    void set(fwset *set, const FwAtom &name, const FwAtom &value);

    fwset *next();
    fwset *cur() const;
    FwAtom namea() const;
    const char *name() const;
    fwset *delcur();

protected:
    bool matches(fwattrnode *node) const;
    fwset *advance();

    fwattrnode *next_;
    fwattrlist *list_;
    fwattrnode *cur_;
    fwattrnode *prev_;
    FwAtom name_filter_;
    FwAtom value_filter_;
};

// The same walk, keeping the set so that attributes can be inserted.
class fwset_modifying_iterator : public fwset_iterator {
public:
    fwset_modifying_iterator();
    explicit fwset_modifying_iterator(fwset *set);
    fwset_modifying_iterator(fwset *set, const FwAtom &name);
    fwset_modifying_iterator(fwset *set, const FwAtom &name, const FwAtom &value);

    void set(fwset *set);
    void set(fwset *set, const FwAtom &name);
    void set(fwset *set, const FwAtom &name, const FwAtom &value);

    int insert_after(const FwAtom &name, fwset *value);
    int insert_before(const FwAtom &name, fwset *value);
    int replace(const FwAtom &name, fwset *value);

private:
    fwset *set_;
};
