// A growable array of signed objects, the base of the certificate and
// revocation-list lists. Slots may be empty anywhere: the number of objects
// (Count) and the number of slots (Size) may differ. Each occupied slot
// holds one reference to its object.
#pragma once

#include <vector>

#include "cert/signed/fwSigned.h"

struct fwSignedObjects_imp {
    std::vector<fwPKobjPtr<fwSigned>> slots; // empty for an empty slot
};

class fwSignedObjects {
public:
    // n empty slots (none for 0 or less).
    explicit fwSignedObjects(int n);
    // A handle that owns imp.
    explicit fwSignedObjects(fwSignedObjects_imp *imp);
    // A compact copy: one slot per object of other, in slot order, each with
    // one more reference.
    fwSignedObjects(const fwSignedObjects &other);
    fwSignedObjects &operator=(const fwSignedObjects &) = delete;
    // Releases every object.
    virtual ~fwSignedObjects();

    int Count() const;
    int Size() const { return static_cast<int>(imp_->slots.size()); }
    // The last occupied slot, -1 when there is none.
    int Top() const;

    // The object in slot i (it stays in the list); null outside the slots.
    fwSigned *get(int i) const;
    // Puts obj, with the caller's reference, into the slot after the last
    // occupied one, growing the array by 10 slots when that is past its
    // end. Empty slots before the last occupied one are not reused. Null is
    // ignored.
    void add(fwSigned *obj);
    // Releases slot i's object and stores obj with the caller's reference;
    // 0, or -1 when i is outside the slots.
    int set(int i, fwSigned *obj);
    // Releases the object of slot i and empties the slot.
    void Del(int i);
    // Del of every slot; the slots remain.
    void ClearAll();

protected:
    fwSignedObjects_imp *imp_;
};

// Puts obj into the list (a fwCerts or fwCRLs: its Add) with a reference of
// the list's own, so that the caller keeps its own. Null is ignored.
template <class List, class T> void signed__add_shared(List &list, T *obj)
{
    fwSavePKobj(obj);
    list.Add(obj);
}
