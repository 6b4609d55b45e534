// The information object: a typed holder of an attribute set. The library
// environment keeps its configuration store in one, and the datagram item
// letter i carries one in the text form of attribute sets.
#pragma once

#include <cstdint>

struct fwset;

// The only information type: the object holds an attribute set.
constexpr int32_t NEXAL_INFO_TYPE_SET = 1;

struct NexalInfo {
    int32_t type;
    fwset *set; // owned by the object, or null
};
