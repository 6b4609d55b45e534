// Reading a whole file by its name, as every reader of a named file in the
// library and the daemon does it: the open does not wait (a FIFO or a device
// planted under the name cannot stall the caller or feed it without end), and
// only a regular file within a size cap is taken.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

class hvSecret;

enum : int {
    // Refuse a symbolic link in the last component instead of following it.
    HVFILE_NOFOLLOW = 1,
};

// Reads the whole of the regular file at path, of at most max_bytes bytes,
// into out, sized once to the file's length (never grown afterwards, so a
// caller holding a secret can wipe every byte read). 0, or -1 with out empty,
// errno set and, when why is given, the reason in it: errno's text, "not a
// regular file", "larger than N bytes" or "changed while it was read".
// When st is given it receives what the opened file is, also when it is
// refused for its type or size, so that a caller can tell later whether the
// name still names the same file.
int hvfile_read_regular(const char *path, size_t max_bytes, int flags, std::vector<unsigned char> &out,
                        std::string *why, struct stat *st = nullptr);
// The same read into a holder that wipes the bytes when they go, for a file
// that holds a secret.
int hvfile_read_regular(const char *path, size_t max_bytes, int flags, hvSecret &out, std::string *why,
                        struct stat *st = nullptr);

// The same read, handed back as a stream over the bytes for a reader that
// parses with stdio: bytes holds them and must outlive the stream, which the
// caller closes. null, as hvfile_read_regular fails or when no stream could
// be made, with errno and why set.
FILE *hvfile_open_regular(const char *path, size_t max_bytes, int flags, std::vector<unsigned char> &bytes,
                          std::string *why, struct stat *st = nullptr);
