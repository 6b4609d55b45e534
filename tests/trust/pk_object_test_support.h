// Owners for the library's counted key objects: certificates, keys and root
// CAs that a holder keeps and releases with fwFreePKobj.
#pragma once

#include <memory>

#include "crypto/pk/fwPKobj.h"
#include "trust/holder/fwKeyHolder.h"
#include "trust/holder/fwRootCA.h"

struct PKFree {
    void operator()(fwPKobj *obj) const { fwFreePKobj(obj); }
};
template <class T> using Shared = std::unique_ptr<T, PKFree>;
using RootPtr = Shared<fwRootCA>;
using HolderPtr = Shared<fwKeyHolder>;
