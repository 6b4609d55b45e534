// The reader of the library configuration file. Each line is a path of
// attribute names followed by its value ("a b c" sets the path a, b to c),
// a single name for the root set, or a comment starting with '#'.
#pragma once

#include <cstdio>

struct fwset;

// Longest line, without its newline; a longer line is an error, never split.
constexpr int NEXAL_CONF_LINE_MAX = 1023;
// Most tokens of one line; a line with more is an error.
constexpr int NEXAL_CONF_MAX_TOKENS = 100;

// Reads the lines of fp into set, or, when set is null, into a new set named
// name with the attribute type = "nexal_conf". Returns the set, or null on the
// first bad line (lines before it stay in a given set; a new set is freed).
fwset *nexal_conf_file2fwobj(FILE *fp, const char *name, fwset *set);
