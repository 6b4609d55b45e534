// Visiting every set nested in an attribute set, as the walks over key and
// password files need it.
#pragma once

#include <functional>

struct fwset;

// Calls visit once for every set nested in set, at any depth, but not for
// set itself. Without recursion, so that deeply nested sets from a file
// cannot exhaust the stack; a set linked twice (or into itself) is visited
// once. A visit may replace plain values of the set it is given, but not
// its member sets: the walk has already queued those.
void fwset__walk_nested(fwset *set, const std::function<void(fwset *)> &visit);
