// Shared by the sources that read and write registry files.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/debug/debug_gate.h"

#define REG_DEBUG(err, ...) TD_DEBUG_LINE((err), __VA_ARGS__)
#define REG_ERROR(err, ...) TD_ERROR_LINE((err), __VA_ARGS__)

// The registry file as a stream over its bytes, read whole through the
// regular-file reader: a FIFO under the name is refused instead of waited
// for, and so is anything but a regular file of at most 16 MiB. bytes holds
// them and must outlive the stream; st receives what the file is. null,
// with the reason in why, when the file cannot be taken.
FILE *registry__open_file(const char *path, std::vector<unsigned char> &bytes, std::string *why,
                          struct stat *st = nullptr);

// The three header lines with the version; false when the stream failed.
bool registry__write_header(FILE *fp, int version);

// Keeps a copy of a file that could not be parsed beside it, as
// "<file>.corrupt.<time>.<program>.1". A file already kept with the same
// modification time and size is not kept again.
void registry__backup_corrupt(const char *path);

// Writes a new file as a whole: a temporary file beside path (mkstemp) with
// the given mode gets the header and the set, is flushed, synced and closed,
// and is then handed to publish(tmp, path), which moves it into place.
// Returns 0, -14 when the temporary file could not be completed, or -14 when
// publishing failed; the temporary file never stays behind.
int registry__write_file(const char *who, const char *path, int mode, int version, struct fwset *set,
                         int (*publish)(const char *tmp, const char *path));
