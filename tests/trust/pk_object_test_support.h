// Owners for the library's counted key objects: certificates, keys and root
// CAs that a holder keeps and releases with fwFreePKobj.
#pragma once

#include <memory>

#include "crypto/pk/fwPKobj.h"
#include "trust/holder/fwKeyHolder.h"
#include "trust/holder/fwRootCA.h"

template <class T> using Shared = fwPKobjPtr<T>;
using RootPtr = Shared<fwRootCA>;
using HolderPtr = Shared<fwKeyHolder>;
