// Mapping files into memory: map, re-map and unmap, with an owner flag that
// tells whether this mapping was the first to lock the file.
#pragma once

#include <sys/types.h>

#include <cstddef>

// Access modes: 1 and 3 read-only, 2 read-write; any other is refused.
enum : int { IPC_MODE_READ = 1, IPC_MODE_WRITE = 2, IPC_MODE_READ_ONLY = 3 };

struct IpcMapHandle {
    int fd;
    size_t size;
    char is_private; // 1 when mapped privately (no name was given)
    int owner;       // 1 when this mapping took the file's exclusive lock
    void *addr;      // null after an unmapping
};

void *IpcMapFile(IpcMapHandle **out, const char *name, const char *path, size_t size, int mode);
// Maps size bytes (0: the whole file) from offset, shared when a name is
// given, at exactly the given address when one is given (never over an
// existing mapping).
void *IpcMapFileEx(IpcMapHandle **out, const char *name, const char *path, size_t size, int mode,
                   off_t offset, void *address);
void *IpcReMapFile(IpcMapHandle *handle, const char *name, size_t size, int mode, off_t offset,
                   void *address);
void IpcUnMapFile(IpcMapHandle *handle);
int IpcMapFileCreated(const IpcMapHandle *handle);
int IpcMapGetGranularity(int *size);
