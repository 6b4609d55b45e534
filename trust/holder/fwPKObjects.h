// A list of shared key-layer objects (root CAs, certified keys, OCSP
// server entries) and the iterators over it.
//
// The list is an array of slots, each empty or holding one reference to its
// object. Empty slots only ever stand at the end: a deletion moves the last
// occupied slot into the freed one, so the order of the remaining entries
// may change.
#pragma once

#include <vector>

#include "crypto/pk/fwPKobj.h"

class fwPKObjects {
public:
    fwPKObjects() = default;
    fwPKObjects(const fwPKObjects &) = delete;
    fwPKObjects &operator=(const fwPKObjects &) = delete;
    // Drops every entry's reference.
    virtual ~fwPKObjects() = default;

    // Stores obj in the first empty slot, growing the array by 5 slots when
    // none is empty, and adds a reference. 0, or -1 for null.
    virtual int Add(fwPKobj *obj);
    // Drops the stored reference of obj (compared by handle pointer) and
    // fills its slot with the last occupied one. 0, or -1 when obj is null
    // or not stored.
    virtual int Delete(fwPKobj *obj);
    // The entry of a slot (borrowed); null outside the slots or for an
    // empty one.
    virtual fwPKobj *Get(int index) const;

    bool IsInRange(int index) const { return index >= 0 && index < Size(); }
    int Size() const { return static_cast<int>(slots_.size()); }

private:
    std::vector<fwPKobjPtr<fwPKobj>> slots_;
};

// The position of an iterator over a borrowed list: the entry at the index,
// and the step to the next occupied slot.
class fwPKObjects_cursor {
public:
    explicit fwPKObjects_cursor(const fwPKObjects *list) : list_(list) {}
    fwPKobj *Curr() const { return list_ ? list_->Get(index_) : nullptr; }
    void Next();

private:
    const fwPKObjects *list_;
    int index_ = 0;
};

class fwRootCA;
class fwCertifiedKey;
class fwOcspServer;

class fwRootCA_iterator_imp : public fwPKObjects_cursor {
public:
    using fwPKObjects_cursor::fwPKObjects_cursor;
};

class fwCertKey_iterator_imp : public fwPKObjects_cursor {
public:
    using fwPKObjects_cursor::fwPKObjects_cursor;
};

class fwOCSP_iterator_imp : public fwPKObjects_cursor {
public:
    using fwPKObjects_cursor::fwPKObjects_cursor;
    virtual ~fwOCSP_iterator_imp() = default;
    // The entry converted back to its server entry.
    virtual fwOcspServer *CurrServer() const;
    virtual void NextServer() { Next(); }
};

// Iterators handed out by the key holder: the caller deletes them; the
// list they walk must outlive them and not change while they walk it.
class fwRootCA_iterator {
public:
    explicit fwRootCA_iterator(const fwPKObjects *list) : imp_(list) {}
    fwRootCA *Curr() const;
    void Next() { imp_.Next(); }

private:
    fwRootCA_iterator_imp imp_;
};

class fwCertKey_iterator {
public:
    explicit fwCertKey_iterator(const fwPKObjects *list) : imp_(list) {}
    fwCertifiedKey *Curr() const;
    void Next() { imp_.Next(); }

private:
    fwCertKey_iterator_imp imp_;
};

class fwOCSP_iterator {
public:
    explicit fwOCSP_iterator(const fwPKObjects *list) : imp_(list) {}
    fwOcspServer *Curr() const { return imp_.CurrServer(); }
    void Next() { imp_.NextServer(); }

private:
    fwOCSP_iterator_imp imp_;
};
