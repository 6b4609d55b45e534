// Path operations of the information store on arrays of strings, shared by
// the variable-argument calls, the argument-vector reader and the library
// configuration reader.
#pragma once

#include <cstdarg>

struct NexalInfo;
struct fwset;

// Sets the value at a path in a set: strings[0 .. n-2] are the attribute
// names walked (created when missing) and strings[n-1] the value; n >= 1.
void nexal__set_path(fwset *set, const char *const *strings, int n);
// nexal_info_set on an array; who names the caller in debug lines; a count
// of -1 stands for too many strings.
int nexal__info_set_path(NexalInfo *info, const char *const *strings, int n, const char *who);
// nexal_info_get on an array.
const char *nexal__info_get_path(NexalInfo *info, const char *const *keys, int n, const char *who);
// Reads strings from ap up to the ending null into out (room for max);
// the count, or -1 when more than max strings come before the null.
int nexal__collect_strings(va_list ap, const char **out, int max);
