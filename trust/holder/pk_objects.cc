/*
 * Keeps PK objects in a vector of shared slots that grows in steps of kGrowth. After each delete
 * the occupied slots stay packed at the front. The typed iterators walk the vector through a
 * cursor that skips empty slots, and they static_cast each entry to the type they serve.
 */
#include "trust/holder/fwPKObjects.h"

#include <utility>

#include "trust/holder/fwCertifiedKey.h"
#include "trust/holder/fwOcspServer.h"
#include "trust/holder/fwRootCA.h"

// The array grows by this many empty slots when no slot is free.
static const int kGrowth = 5;

int fwPKObjects::Add(fwPKobj *obj)
{
    if (!obj)
        return -1;
    size_t slot = 0;
    // The first empty slot is reused. For example, with 5 full slots Add resizes the vector to 10
    // and fills slot 5.
    while (slot < slots_.size() && slots_[slot])
        ++slot;
    if (slot == slots_.size())
        slots_.resize(slots_.size() + kGrowth);
    slots_[slot] = fwSharePKobj(obj);
    return 0;
}

int fwPKObjects::Delete(fwPKobj *obj)
{
    if (!obj)
        return -1;
    size_t freed = 0;
    while (freed < slots_.size() && slots_[freed].get() != obj)
        ++freed;
    if (freed == slots_.size())
        return -1;
    slots_[freed].reset();
    // Keep the empty slots at the end: the highest occupied entry fills the
    // hole.
    size_t last = slots_.size();
    while (last > 0 && !slots_[last - 1])
        --last;
    // Example: slots A,B,C,-,- and deleting A empties slot 0, last becomes 3, and C moves to slot
    // 0, giving C,B,-,-,-. Deleting the last occupied entry moves nothing.
    if (last > freed + 1)
        slots_[freed] = std::move(slots_[last - 1]);
    return 0;
}

fwPKobj *fwPKObjects::Get(int index) const
{
    return IsInRange(index) ? slots_[static_cast<size_t>(index)].get() : nullptr;
}

void fwPKObjects_cursor::Next()
{
    if (!list_)
        return;
    do {
        // Empty slots are stepped over, and the cursor stops once the index leaves the range.
        ++index_;
    } while (list_->IsInRange(index_) && !list_->Get(index_));
}

fwOcspServer *fwOCSP_iterator_imp::CurrServer() const
{
    return static_cast<fwOcspServer *>(Curr());
}

fwRootCA *fwRootCA_iterator::Curr() const
{
    return static_cast<fwRootCA *>(imp_.Curr());
}

fwCertifiedKey *fwCertKey_iterator::Curr() const
{
    return static_cast<fwCertifiedKey *>(imp_.Curr());
}
