// What a state of a method handler was given, for the state engine's read
// and step: the call's bytes, and for a state that reads a message the set
// they decode to, dropped with the call.
#pragma once

#include <memory>

#include "base/set/fwset.h"

// Drops the set a message state decoded.
struct AuthSetDrop {
    void operator()(fwset *set) const { fwset_destroy(set); }
};

// The call's bytes, and the set they decode to (null when the state reads
// no message or they do not decode).
struct AuthGiven {
    const void *data;
    int len;
    std::unique_ptr<fwset, AuthSetDrop> msg;
};
