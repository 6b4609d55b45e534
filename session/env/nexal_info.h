// The information object: a typed attribute set that carries configuration
// values (the environment's information store) and travels in datagrams.
// Values sit at paths of attribute names; the value of a path is the name
// of the set the path reaches.
#pragma once

#include <cstdint>

struct fwset;

// The only type defined: the object holds an attribute set.
enum : int32_t { NEXAL_INFO_SET = 1 };

struct NexalInfo {
    int32_t type;
    fwset *set; // owned; null when the object holds no set
};

// At most this many strings in one nexal_info_set or nexal_info_get call.
constexpr int NEXAL_INFO_MAX_STRINGS = 100;

// A new object of type 1 over an unnamed set with the attribute type =
// "nexal_info"; null on failure (errno 12 when memory runs out).
NexalInfo *nexal_info_init();
// Destroys the set and frees the object; null is allowed.
void nexal_info_destroy(NexalInfo *info);
// Strings s1 .. sn ended by null: walks the attributes s1 .. s(n-1) from the
// root, creating the missing ones, and makes sn the value reached (with one
// string, the root's own name). 0, or -1 (errno 4 for a null object or set,
// 17 for another type, 10 for no strings or more than the maximum).
int nexal_info_set(NexalInfo *info, ...);
// Keys ended by null: the value at that path, or null when a key is missing
// or the value is empty. Borrowed from the set.
const char *nexal_info_get(NexalInfo *info, ...);
// Replaces the object's set by the set parsed from its text form; empty or
// null text leaves the object without a set. 0, or -1 (errno 17 when the text
// does not parse).
int nexal_str2info(const char *text, NexalInfo *info);
// The text form of the set into buf (size bytes), or into the writer's
// per-thread buffer when buf is null; the empty text for no object or set;
// null for another type or when the text does not fit.
char *nexal_info2str(NexalInfo *info, char *buf, int size);
// Takes "-v key ... value" groups off the end of an argument vector into the
// object (see the source); returns the number of groups, or -1 when one could
// not be set. *argc becomes the count of the arguments before the first "-v".
int nexal_argv2info(NexalInfo *info, char **argv, int *argc);
// A new set named name (or unnamed) with the attribute type = type, linked
// into parent as a list item when a parent is given.
fwset *nexal_obj_create(fwset *parent, const char *name, const char *type);
