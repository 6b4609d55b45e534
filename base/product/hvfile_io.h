// File operations on plain paths that the product file names build on:
// path-like names, copying streams and files, moving files and the short
// name of a path. "verbose" writes the failure through the error lines; the
// process goes on. Results are 0 for success and -1 for failure unless said
// otherwise.
#pragma once

#include <cstddef>
#include <cstdio>

// 1 for a name that begins with "/", "./" or "../"; 0 otherwise and for null.
int is_path(const char *text);

int hvfile_close(FILE *fp);
// Copies the source from its start to its end into the target and flushes
// the target.
int hvfile_copyfp(FILE *source, FILE *target, int verbose);
// Copies a file; a failed copy removes the target.
int hvfile_copy(const char *source, const char *target, int verbose);
// Renames a file, or (across file systems) copies it and removes the source.
int hvfile_rename(const char *from, const char *to, int verbose);
// The last component of path (after the last "/", "\" or ":", the first
// character not tested) without its extension, in at most size - 1
// characters and a final 0; null for null arguments or size 0.
char *hvfile_shortname(const char *path, char *buf, size_t size);
void hvprod_free(void *p);

int fw_copyfp(FILE *source, FILE *target, int verbose);
int fw_copy(const char *source, const char *target, int verbose);
int fw_rename(const char *from, const char *to, int verbose);
// hvfile_shortname into one static buffer, overwritten by the next call.
char *fw_shortname(const char *path);
