// An owner for a set object a test builds or decodes.
#pragma once

#include <memory>

#include "base/set/fwobj.h"

struct SetFree {
    void operator()(fwset *set) const { fwobj_destroy(set); }
};
using SetPtr = std::unique_ptr<fwset, SetFree>;
