// A key object held by a test: released when the holder goes.
#pragma once

#include <memory>

#include "crypto/pk/fwPubKey.h"

struct KeyRelease {
    void operator()(fwPubKey *key) const { fwFreePubKey(key); }
};
using KeyPtr = std::unique_ptr<fwPubKey, KeyRelease>;
