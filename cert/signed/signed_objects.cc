// The array of signed objects and its slot rules.
#include "cert/signed/fwSignedObjects.h"

// The array grows by this many slots, and starts with them on the first
// add to a list without one.
static const int kGrowth = 10;

fwSignedObjects::fwSignedObjects(int n) : imp_(new fwSignedObjects_imp)
{
    // Zero or a negative n gives no slots; the first add then appends ten.
    if (n > 0)
        imp_->slots.resize(static_cast<size_t>(n));
}

fwSignedObjects::fwSignedObjects(fwSignedObjects_imp *imp) : imp_(imp) {}

fwSignedObjects::fwSignedObjects(const fwSignedObjects &other) : imp_(new fwSignedObjects_imp)
{
    // Empty slots are skipped and each object gets one more reference, so either list may release
    // its objects without touching the other's.
    for (const fwPKobjPtr<fwSigned> &obj : other.imp_->slots)
        if (obj)
            imp_->slots.push_back(fwSharePKobj(obj.get()));
}

fwSignedObjects::~fwSignedObjects()
{
    // ClearAll reads imp_, so it must run before imp_ is deleted.
    ClearAll();
    delete imp_;
}

int fwSignedObjects::Count() const
{
    int count = 0;
    for (const fwPKobjPtr<fwSigned> &obj : imp_->slots)
        count += obj != nullptr;
    return count;
}

int fwSignedObjects::Top() const
{
    for (int i = Size() - 1; i >= 0; --i)
        if (imp_->slots[static_cast<size_t>(i)])
            return i;
    return -1;
}

fwSigned *fwSignedObjects::get(int i) const
{
    return i >= 0 && i < Size() ? imp_->slots[static_cast<size_t>(i)].get() : nullptr;
}

void fwSignedObjects::add(fwSigned *obj)
{
    if (!obj)
        return;
    // With slots {A, empty, B, empty} Top is 2 and obj goes into slot 3; with {A, B} slot 2 is
    // past the end, so ten slots are appended first.
    int slot = Top() + 1;
    if (slot >= Size())
        imp_->slots.resize(imp_->slots.size() + kGrowth);
    // reset adopts the caller's reference without adding one.
    imp_->slots[static_cast<size_t>(slot)].reset(obj);
}

int fwSignedObjects::set(int i, fwSigned *obj)
{
    if (i < 0 || i >= Size())
        return -1;
    // Del releases the old object; a null obj leaves the slot empty.
    Del(i);
    imp_->slots[static_cast<size_t>(i)].reset(obj);
    return 0;
}

void fwSignedObjects::Del(int i)
{
    if (i < 0 || i >= Size())
        return;
    imp_->slots[static_cast<size_t>(i)].reset();
}

void fwSignedObjects::ClearAll()
{
    for (int i = 0; i < Size(); ++i)
        Del(i);
}
